/*
 * Reads a compressed help file and turns its texts into pages for display. load() checks the
 * header, then reads the index and the code tree, which stay in memory; find() looks a context
 * name up in the index, and readText() fetches that entry's bytes from the file and decodes them
 * bit by bit with the tree. paginateHelp() then sorts the raw lines into pages and titles, passing
 * each text line it keeps through prepareHelpLine(). find() and readText() work only after a
 * successful load().
 */
#include "shell/help_database.h"

#include <algorithm>
#include <new>

#include "encoding/bytes.h"
#include "platform/host_file.h"

namespace wolbrin {

namespace {

std::uint16_t get16(const std::uint8_t* p) { return getU16(p, 0); }
std::uint32_t get32(const std::uint8_t* p) { return getU32(p, 0); }

// A help file open for reading.
class ReadFile {
 public:
  explicit ReadFile(const std::string& path) { ok_ = file_.open(path, HostOpen::read) == 0; }
  bool ok() const { return ok_; }

  // Exactly `size` bytes at `offset`, or false.
  bool readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    std::size_t got = 0;
    return file_.readAt(offset, out, size, got) == 0 && got == size;
  }

 private:
  HostFile file_;
  bool ok_ = false;
};

// Reads bits most significant first from a byte range.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size, std::size_t startBit)
      : data_(data), bitCount_(size * 8), pos_(startBit) {}
  bool atEnd() const { return pos_ >= bitCount_; }
  std::size_t position() const { return pos_; }
  // The next bit; the caller checks atEnd() first.
  unsigned next() {
    // Position 0 is the top bit of the first byte; position 10 is in byte 1, shifted down by 5.
    unsigned bit = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
    ++pos_;
    return bit;
  }

 private:
  const std::uint8_t* data_;
  std::size_t bitCount_;
  std::size_t pos_;
};

// Covers just a to z and the three umlauts; other code page 437 letters stay as they are, so names
// that differ in the case of such a letter are different contexts.
std::uint8_t upperCp437(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 'A');
  switch (c) {
    case 0x84: return 0x8E;  // ä Ä
    case 0x94: return 0x99;  // ö Ö
    case 0x81: return 0x9A;  // ü Ü
    default: return c;
  }
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The caller has checked isHexDigit(), which accepts upper-case digits only: 'B' gives 11.
int hexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

}  // namespace

// Bitwise CRC-16 with start value 0 and the reflected polynomial 0xA001, low bit first. The usual
// check text "123456789" gives 0xBB3D, an empty name 0.
std::uint16_t crc16Arc(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) {
      crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                       : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

std::string helpContextUpper(std::string_view cp437Name) {
  std::string out(cp437Name);
  for (char& c : out) c = static_cast<char>(upperCp437(static_cast<std::uint8_t>(c)));
  return out;
}

// The tree is stored in pre-order: a 1 bit is an inner node followed by its two subtrees, a 0 bit
// is a leaf followed by its 8-bit character. The 19 bits 1, 0 01000001, 0 01000010 make a root
// with A on side 0 and B on side 1. Every failure leaves the tree empty, and bits behind the last
// leaf are ignored.
bool HelpCodeTree::build(const std::uint8_t* bits, std::size_t byteCount, std::size_t leafCount) {
  nodes_.clear();
  // A tree of one leaf would have codes of no bits, and decoding would never move forward.
  if (leafCount < 2) return false;
  BitReader in(bits, byteCount, 0);
  // A binary tree with n leaves has 2n - 1 nodes, 3 for 2 leaves; the limit stops a damaged file
  // from growing the tree further.
  const std::size_t nodeLimit = 2 * leafCount - 1;
  // Places still to be filled, in pre-order: (parent, side); the root has
  // no parent. An explicit stack, so a deep tree cannot exhaust the call stack.
  struct Slot {
    std::int32_t parent;
    int side;
  };
  std::vector<Slot> pending{{-1, 0}};
  std::size_t leaves = 0;
  while (!pending.empty()) {
    const Slot slot = pending.back();
    pending.pop_back();
    if (nodes_.size() == nodeLimit || in.atEnd()) {
      nodes_.clear();
      return false;
    }
    const auto index = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
    // Linked by index and not by pointer, because nodes_ may move its storage as it grows.
    if (slot.parent >= 0) nodes_[static_cast<std::size_t>(slot.parent)].child[slot.side] = index;
    if (in.next() == 1) {
      // Side 1 goes on the stack first so that side 0 is taken off first, which is the order of
      // the stored bits.
      pending.push_back({index, 1});
      pending.push_back({index, 0});
      continue;
    }
    std::uint8_t c = 0;
    for (int i = 0; i < 8; ++i) {
      if (in.atEnd()) {
        nodes_.clear();
        return false;
      }
      c = static_cast<std::uint8_t>((c << 1) | in.next());
    }
    nodes_.back().character = c;
    ++leaves;
  }
  if (leaves != leafCount) {
    nodes_.clear();
    return false;
  }
  return true;
}

bool decodeHelpText(const HelpCodeTree& tree, const std::uint8_t* data, std::size_t size,
                    unsigned firstBits, std::vector<std::string>& lines) {
  lines.clear();
  if (size == 0) return true;
  if (firstBits < 1 || firstBits > 8) return false;
  const auto& nodes = tree.nodes();
  if (nodes.size() < 3) return false;
  // firstBits says how many low bits of the first byte belong to the text: 3 skips the upper 5.
  BitReader in(data, size, 8 - firstBits);
  const std::size_t lastByteStart = (size - 1) * 8;
  std::string line;
  for (;;) {
    std::size_t node = 0;
    // A node without a child on side 0 is a leaf; build() gives inner nodes both children.
    while (nodes[node].child[0] >= 0) {
      if (in.atEnd()) return false;
      node = static_cast<std::size_t>(nodes[node].child[in.next()]);
    }
    const std::uint8_t c = nodes[node].character;
    if (c == 13) {
      lines.push_back(std::move(line));
      line.clear();
      // The text ends at the first carriage return whose code reaches into the last byte; the bits
      // after it are padding. With 4 bytes lastByteStart is 24: a return ending at position 24
      // goes on, one ending at 27 finishes. Running out of bits before that is an error.
      if (in.position() > lastByteStart) return true;
    } else if (c != 10) {
      line.push_back(static_cast<char>(c));
    }
  }
}

HelpError HelpDatabase::load(const std::string& hostPath) {
  // Cleared first, so that after a failed load find() and readText() refuse to work with partly
  // replaced tables.
  loaded_ = false;
  path_ = hostPath;
  ReadFile file(hostPath);
  std::uint8_t header[help_layout::kHeaderSize];
  if (!file.ok() || !file.readAt(0, header, sizeof header)) return HelpError::readError;
  if (get16(header + help_layout::kSignature) != help_layout::kSignatureValue)
    return HelpError::notHelpDatabase;
  if (get16(header + help_layout::kVersion) != help_layout::kVersionValue)
    return HelpError::wrongVersion;

  const std::size_t entryCount = get16(header + help_layout::kEntryCount);
  const std::size_t symbolCount = get16(header + help_layout::kSymbolCount);
  const std::size_t treeSize = help_layout::treeBytes(symbolCount);
  std::vector<std::uint8_t> indexBytes;
  std::vector<std::uint8_t> treeBits;
  try {
    indexBytes.resize(entryCount * help_layout::kEntrySize);
    treeBits.resize(treeSize);
    entries_.assign(entryCount, HelpIndexEntry{});
  } catch (const std::bad_alloc&) {
    return HelpError::outOfMemory;
  }
  // The index follows the header directly and the tree bits follow the index.
  if (!file.readAt(help_layout::kHeaderSize, indexBytes.data(), indexBytes.size()) ||
      !file.readAt(help_layout::kHeaderSize + indexBytes.size(), treeBits.data(), treeSize))
    return HelpError::readError;
  if (!tree_.build(treeBits.data(), treeSize, symbolCount)) return HelpError::notHelpDatabase;

  for (std::size_t i = 0; i < entryCount; ++i) {
    const std::uint8_t* p = indexBytes.data() + i * help_layout::kEntrySize;
    HelpIndexEntry& e = entries_[i];
    e.firstChar = p[help_layout::kEntryFirstChar];
    e.nameLength = p[help_layout::kEntryNameLength];
    e.crc = get16(p + help_layout::kEntryCrc);
    e.offset = get32(p + help_layout::kEntryOffset);
    e.length = get16(p + help_layout::kEntryLength);
    e.firstBits = p[help_layout::kEntryFirstBits];
  }
  tabWidth_ = get16(header + help_layout::kTabWidth);
  bufferSize_ = std::max<std::size_t>(get16(header + help_layout::kBufferSize),
                                      help_layout::kMinBufferSize);
  loaded_ = true;
  return HelpError::none;
}

const HelpIndexEntry* HelpDatabase::find(std::string_view cp437Name) const {
  // The index keeps the name length in one byte, so a longer name cannot match.
  if (!loaded_ || cp437Name.empty() || cp437Name.size() > 255) return nullptr;
  const std::string name = helpContextUpper(cp437Name);
  const auto first = static_cast<std::uint8_t>(name[0]);
  const std::uint16_t crc = crc16Arc(name);
  for (const HelpIndexEntry& e : entries_) {
    // An entry holds no name, only its first character, length and checksum, so the first entry
    // that agrees in all three is taken. The returned pointer is into entries_ and ends with the
    // next load().
    if (e.firstChar == first && e.nameLength == name.size() && e.crc == crc) return &e;
  }
  return nullptr;
}

HelpError HelpDatabase::readText(const HelpIndexEntry& entry,
                                 std::vector<std::string>& lines) const {
  lines.clear();
  // A text longer than the buffer the header declares does not belong to
  // this file's own description of itself: damaged.
  if (!loaded_ || entry.length > bufferSize_) return HelpError::readError;
  // The file is opened anew by the path that load() kept, so it must still be there when a text is
  // read.
  ReadFile file(path_);
  std::vector<std::uint8_t> data(entry.length);
  if (!file.ok() || !file.readAt(entry.offset, data.data(), data.size()))
    return HelpError::readError;
  if (!decodeHelpText(tree_, data.data(), data.size(), entry.firstBits, lines)) {
    lines.clear();
    return HelpError::readError;
  }
  return HelpError::none;
}

std::string prepareHelpLine(std::string line, unsigned tabWidth) {
  if (line.size() >= 80) line.resize(help_limits::kMaxLineLength);
  // Escapes, each round one "\\" halved and then the first "\x" with two
  // hex digits replaced. A "\x" without two digits is left as it stands and
  // the search goes on behind it, so every round shortens the line or moves on.
  std::size_t from = 0;
  // Double backslashes are halved only while a "\x" is still ahead: a line without one keeps both.
  // "a\\x41" first becomes "a\x41" and then "aA".
  while (line.find("\\x", from) != std::string::npos) {
    const std::size_t doubled = line.find("\\\\");
    if (doubled != std::string::npos) {
      line.erase(doubled, 1);
      // The erased character lay before the search position, so that moves back by one to stay on
      // the same character.
      if (doubled < from) --from;
    }
    const std::size_t p = line.find("\\x", from);
    if (p == std::string::npos) break;
    if (p + 3 < line.size() && isHexDigit(line[p + 2]) && isHexDigit(line[p + 3])) {
      line.replace(p, 4, 1, static_cast<char>(hexValue(line[p + 2]) * 16 + hexValue(line[p + 3])));
      from = p > 0 ? p - 1 : 0;  // the new character may start a "\x" with its neighbour
    } else {
      from = p + 2;
    }
  }
  std::string out;
  out.reserve(line.size());
  // Tabs are expanded last, so one written as "\x09" counts too. Each becomes a fixed number of
  // blanks, not a jump to the next tab stop, and the line may grow past the length it was cut to.
  for (char c : line) {
    if (c == '\t')
      out.append(tabWidth, ' ');
    else
      out.push_back(c);
  }
  return out;
}

// A line starting with ":p" opens a page and one starting with ":n" titles the current page; lines
// starting with ';' or '.' are dropped. The lines "a", ":p", ":nX", "b" give two pages, the second
// with the title " X " and the line "b". Empty input still gives one page.
std::vector<HelpPage> paginateHelp(const std::vector<std::string>& rawLines, unsigned tabWidth) {
  std::vector<HelpPage> pages(1);
  std::size_t textLines = 0;
  for (const std::string& raw : rawLines) {
    if (!raw.empty() && (raw[0] == ';' || raw[0] == '.')) continue;
    if (raw.rfind(":p", 0) == 0) {
      pages.emplace_back();
      continue;
    }
    if (raw.rfind(":n", 0) == 0) {
      std::string title = raw.size() >= 80 ? raw.substr(2, help_limits::kMaxLineLength - 2)
                                           : raw.substr(2);
      if (pages.size() <= help_limits::kMaxPages) pages.back().title = " " + title + " ";
      continue;
    }
    // The count runs over all pages and includes lines dropped because their page is full. Once it
    // is used up, text is ignored but ":p" and ":n" still work.
    if (textLines == help_limits::kMaxTextLines) continue;
    ++textLines;
    if (pages.size() > help_limits::kMaxPages) continue;
    HelpPage& page = pages.back();
    if (page.lines.size() < help_limits::kPageLines)
      page.lines.push_back(prepareHelpLine(raw, tabWidth));
  }
  // Pages past the limit were opened so that their titles and text would not land on the last page
  // kept; they are cut off here.
  if (pages.size() > help_limits::kMaxPages) pages.resize(help_limits::kMaxPages);
  return pages;
}

}  // namespace wolbrin
