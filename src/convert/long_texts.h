// Long texts of a DATANORM delivery (T records) for lines 3 to 5 of an
// article's text block. T records come in blocks of one text key each,
// before or after the A records that name the key; a block is complete when
// a record of another key or kind follows (or the file ends). Texts are held
// for A records still to come, and articles stored before their text wait
// for it, within a memory budget: past it the oldest texts go first.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/records.h"
#include "db/engine.h"

namespace wolbrin {

// The three lines 3 to 5 (75 characters each, stored as three parts of 25)
// from a text, wrapped at blanks; a word longer than a line is cut into
// lines. The lines left over are cleared. False when the text did not fit.
bool setLongText(ArticleRecord& r, std::string_view text);

class LongTextStore {
 public:
  explicit LongTextStore(std::uint64_t budget) : budget_(budget) {}

  struct Waiting {
    std::string number;
    std::uint32_t line;  // of its A record
    RecordRef ref;       // where it was stored (0: unknown); checked by its number
  };

  // Whether a T record of key continues the block being read; when not, the
  // caller closes that block first.
  bool continues(std::string_view key) const { return open_ && key == current_; }
  // A text line of a T record of key; newRecord: the first line of its record.
  void addLine(std::string_view key, std::string_view text, bool newRecord = true);
  // The block being read is complete; apply(waiting, text) for every article
  // that waited for it.
  template <typename Apply>
  void close(Apply&& apply);
  // The text of a complete block; null when none is held. Marks it used.
  const std::string* take(std::string_view key);
  // An article whose text has not come yet.
  void wait(std::string_view key, std::string_view number, std::uint32_t line, RecordRef ref);
  // T lines no article took, for the count of lines of other kinds.
  std::uint32_t unusedLines() const;
  // Texts dropped because the budget was full.
  std::uint32_t dropped() const { return dropped_; }

 private:
  struct Held {
    std::string text;
    std::uint32_t lines = 0;
    bool used = false;
  };
  // Looked up by views, without a string made for each record.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view k) const { return std::hash<std::string_view>{}(k); }
  };
  template <typename V>
  using Map = std::unordered_map<std::string, V, KeyHash, std::equal_to<>>;
  void settle();
  std::uint64_t budget_, bytes_ = 0;
  Map<Held> held_;
  Map<std::vector<Waiting>> waiting_;
  Held* currentHeld_ = nullptr;  // the block being read (map nodes do not move)
  std::deque<std::string> order_;  // keys of held texts, oldest first
  std::string current_;
  bool open_ = false;
  std::uint32_t dropped_ = 0, droppedUnusedLines_ = 0;
};

template <typename Apply>
void LongTextStore::close(Apply&& apply) {
  if (!open_) return;
  open_ = false;
  auto w = waiting_.find(current_);
  if (w != waiting_.end()) {
    Held& h = *currentHeld_;
    h.used = true;
    for (const Waiting& x : w->second) apply(x, h.text);
    waiting_.erase(w);
  }
  settle();
}

}  // namespace wolbrin
