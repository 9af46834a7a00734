#include "convert/long_texts.h"

#include <cstring>

namespace wolbrin {

namespace a = article;

namespace {

constexpr std::size_t kLineWidth = 75, kLines = 3;
// Enough of a text to fill the three lines and to see that more follows.
constexpr std::size_t kKept = kLines * kLineWidth + 80;
// A held text's map node, its key and its text with their heap blocks, and
// its place in the order, roughly.
constexpr std::uint64_t kEntryCost = 192;

}  // namespace

namespace {

// One of the three lines, built in place.
struct TextLine {
  char bytes[kLineWidth];
  std::size_t size = 0;
  bool empty() const { return size == 0; }
  void append(std::string_view t) {
    std::memcpy(bytes + size, t.data(), t.size());
    size += t.size();
  }
  std::string_view view() const { return {bytes, size}; }
};

}  // namespace

bool setLongText(ArticleRecord& r, std::string_view text) {
  TextLine lines[kLines];
  std::size_t line = 0, at = 0;
  bool fits = true;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    while (!word.empty()) {
      if (line == kLines) {
        fits = false;
        break;
      }
      TextLine& l = lines[line];
      const std::size_t room = kLineWidth - l.size - (l.empty() ? 0 : 1);
      if (word.size() <= room) {
        if (!l.empty()) l.append(" ");
        l.append(word);
        word = {};
      } else if (l.empty()) {  // longer than a line: cut
        l.append(word.substr(0, kLineWidth));
        word.remove_prefix(kLineWidth);
        ++line;
      } else {
        ++line;
      }
    }
    if (!fits) break;
  }
  for (std::size_t l = 0; l < kLines; ++l) {
    const std::string_view t = lines[l].view();
    for (int p = 1; p <= 3; ++p) {
      const std::size_t from = static_cast<std::size_t>(p - 1) * 25;
      r.setText(a::textBlock(p, static_cast<int>(l) + 3),
                from < t.size() ? t.substr(from, 25) : std::string_view());
    }
  }
  return fits;
}

void LongTextStore::addLine(std::string_view key, std::string_view text, bool newRecord) {
  if (!open_ || key != current_) {
    if (open_) settle();
    current_.assign(key);
    open_ = true;
    auto [it, added] = held_.try_emplace(current_);
    currentHeld_ = &it->second;
    if (added) {
      order_.push_back(current_);
      bytes_ += kEntryCost + 2 * key.size();
    } else {
      bytes_ -= std::min<std::uint64_t>(bytes_, it->second.text.size());
      it->second.text.clear();  // a key given again starts its text anew
    }
  }
  Held& h = *currentHeld_;
  if (newRecord) ++h.lines;
  if (h.text.size() >= kKept || text.empty()) return;
  if (h.text.empty()) h.text.reserve(96);  // the two lines of a DATANORM 4 record at once
  if (!h.text.empty()) h.text += ' ';
  const std::size_t before = h.text.size();
  h.text.append(text.substr(0, kKept - h.text.size()));
  bytes_ += h.text.size() - before;
}

// Past the budget the oldest complete texts go (the one just completed
// stays: an A record close by may still name it); an A record that names a
// text gone finds none.
void LongTextStore::settle() {
  while (bytes_ > budget_ && order_.size() > 1) {
    const std::string key = std::move(order_.front());
    order_.pop_front();
    auto it = held_.find(key);
    if (key == current_) {
      order_.push_back(key);
      continue;
    }
    if (it == held_.end()) continue;
    if (!it->second.used) {
      droppedUnusedLines_ += it->second.lines;
      ++dropped_;
    }
    bytes_ -= std::min<std::uint64_t>(bytes_, kEntryCost + 2 * key.size() + it->second.text.size());
    held_.erase(it);
  }
}

const std::string* LongTextStore::take(std::string_view key) {
  if (open_ && key == current_) return nullptr;  // not complete yet
  auto it = held_.find(key);
  if (it == held_.end()) return nullptr;
  it->second.used = true;
  return &it->second.text;
}

void LongTextStore::wait(std::string_view key, std::string_view number, std::uint32_t line,
                         RecordRef ref) {
  auto it = waiting_.find(key);
  if (it == waiting_.end()) it = waiting_.try_emplace(std::string(key)).first;
  std::vector<Waiting>& w = it->second;
  w.push_back({std::string(number), line, ref});
  bytes_ += kEntryCost / 2 + number.size();
}

std::uint32_t LongTextStore::unusedLines() const {
  std::uint32_t n = droppedUnusedLines_;
  for (const auto& [key, h] : held_)
    if (!h.used) n += h.lines;
  return n;
}

}  // namespace wolbrin
