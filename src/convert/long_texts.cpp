#include "convert/long_texts.h"

namespace wolbrin {

namespace a = article;

namespace {

constexpr std::size_t kLineWidth = 75, kLines = 3;
// Enough of a text to fill the three lines and to see that more follows.
constexpr std::size_t kKept = kLines * kLineWidth + 80;
constexpr std::uint64_t kEntryCost = 96;  // map node and string headers, roughly

}  // namespace

bool setLongText(ArticleRecord& r, std::string_view text) {
  std::string lines[kLines];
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
      std::string& l = lines[line];
      const std::size_t room = kLineWidth - l.size() - (l.empty() ? 0 : 1);
      if (word.size() <= room) {
        if (!l.empty()) l += ' ';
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
    const std::string_view t = lines[l];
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
    Held& h = held_[current_];
    bytes_ += kEntryCost + key.size();
    h.text.clear();  // a key given again starts its text anew
  }
  Held& h = held_[current_];
  if (newRecord) ++h.lines;
  if (h.text.size() >= kKept || text.empty()) return;
  if (!h.text.empty()) h.text += ' ';
  const std::size_t before = h.text.size();
  h.text.append(text.substr(0, kKept - h.text.size()));
  bytes_ += h.text.size() - before;
}

// Past the budget a complete text that nobody waits for is dropped: an A
// record further on then finds none.
void LongTextStore::settle() {
  if (bytes_ <= budget_) return;
  auto it = held_.find(current_);
  if (it == held_.end()) return;
  if (!it->second.used) droppedUnusedLines_ += it->second.lines;
  bytes_ -= std::min<std::uint64_t>(bytes_, kEntryCost + it->first.size() + it->second.text.size());
  held_.erase(it);
  ++dropped_;
}

const std::string* LongTextStore::take(std::string_view key) {
  if (open_ && key == current_) return nullptr;  // not complete yet
  auto it = held_.find(std::string(key));
  if (it == held_.end()) return nullptr;
  it->second.used = true;
  return &it->second.text;
}

void LongTextStore::wait(std::string_view key, std::string_view number, std::uint32_t line) {
  std::vector<Waiting>& w = waiting_[std::string(key)];
  w.push_back({std::string(number), line});
  bytes_ += kEntryCost / 2 + number.size();
}

std::uint32_t LongTextStore::unusedLines() const {
  std::uint32_t n = droppedUnusedLines_;
  for (const auto& [key, h] : held_)
    if (!h.used) n += h.lines;
  return n;
}

}  // namespace wolbrin
