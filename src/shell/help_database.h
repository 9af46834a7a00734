// The help database "SAAHILFE.HLP": a header, an index of context names, a
// Huffman code tree and the compressed help texts. This unit reads it and
// turns one entry's text into pages; it knows nothing of the screen.
//
// Every count, offset and tree bit taken from the file is checked, so a
// damaged or foreign file gives a HelpError and never a read outside the
// loaded data or a decode without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wolbrin {

inline constexpr const char* kHelpFileName = "SAAHILFE.HLP";

// File layout, all numbers little-endian.
namespace help_layout {
inline constexpr std::size_t kVersion = 80;      // 2 bytes, must be 256
inline constexpr std::size_t kSignature = 82;    // 2 bytes, must be 21067 ("KR")
inline constexpr std::size_t kTabWidth = 84;     // 2 bytes
inline constexpr std::size_t kEntryCount = 88;   // 2 bytes
inline constexpr std::size_t kBufferSize = 90;   // 2 bytes
inline constexpr std::size_t kSymbolCount = 92;  // 2 bytes
inline constexpr std::size_t kHeaderSize = 105;  // the index follows at once
inline constexpr std::size_t kEntrySize = 12;
// Index entry fields.
inline constexpr std::size_t kEntryFirstChar = 0;  // 1 byte
inline constexpr std::size_t kEntryNameLength = 1; // 1 byte
inline constexpr std::size_t kEntryCrc = 2;        // 2 bytes
inline constexpr std::size_t kEntryOffset = 4;     // 4 bytes
inline constexpr std::size_t kEntryLength = 8;     // 2 bytes
inline constexpr std::size_t kEntryFirstBits = 10; // 1 byte, 1..8

inline constexpr std::uint16_t kVersionValue = 256;
inline constexpr std::uint16_t kSignatureValue = 21067;
inline constexpr std::size_t kMinBufferSize = 320;

// Bytes of tree bits for a tree of `leaves` leaves (10 × L − 1 bits used).
inline constexpr std::size_t treeBytes(std::size_t leaves) { return (10 * leaves) / 8 + 1; }
}  // namespace help_layout

// Limits of what the help window shows of one entry.
namespace help_limits {
inline constexpr std::size_t kMaxTextLines = 192;
inline constexpr std::size_t kMaxPages = 12;
inline constexpr std::size_t kPageLines = 15;
inline constexpr std::size_t kVisibleColumns = 66;
inline constexpr std::size_t kMaxLineLength = 79;  // longer raw lines are cut
}  // namespace help_limits

enum class HelpError {
  none,
  readError,        // "Lesefehler in der Hilfe-Datenbank aufgetreten."
  notHelpDatabase,  // "Datei ist keine Hilfe-Datenbank."
  wrongVersion,     // "Falsche Versionsnummer der .HLP-Datei."
  outOfMemory,      // "Benötigter Speicher kann nicht angefordert werden."
};

// CRC-16/ARC: reflected polynomial A001, start 0, no final inversion.
std::uint16_t crc16Arc(std::string_view bytes);

// A context name in upper case: a..z and the CP437 umlauts ä ö ü.
std::string helpContextUpper(std::string_view cp437Name);

struct HelpIndexEntry {
  std::uint8_t firstChar = 0;
  std::uint8_t nameLength = 0;
  std::uint16_t crc = 0;
  std::uint32_t offset = 0;
  std::uint16_t length = 0;
  std::uint8_t firstBits = 8;  // bits still unread in the first byte
};

// The decoding tree. Node 0 is the root; an inner node has two children,
// a leaf a character.
class HelpCodeTree {
 public:
  struct Node {
    std::int32_t child[2] = {-1, -1};  // -1 on a leaf
    std::uint8_t character = 0;
  };

  // Builds the tree from its pre-order bits (1 inner node, 0 leaf plus eight
  // character bits, most significant bit first). False unless the bits
  // describe a complete tree of exactly `leafCount` leaves (at least two)
  // within `byteCount` bytes.
  bool build(const std::uint8_t* bits, std::size_t byteCount, std::size_t leafCount);

  const std::vector<Node>& nodes() const { return nodes_; }

 private:
  std::vector<Node> nodes_;
};

// Decodes one entry's compressed bytes into its lines (CR ends a line, LF is
// dropped). Decoding stops after the line end at which the last byte has
// been started. False when the bits run out first or firstBits is not 1..8.
bool decodeHelpText(const HelpCodeTree& tree, const std::uint8_t* data, std::size_t size,
                    unsigned firstBits, std::vector<std::string>& lines);

class HelpDatabase {
 public:
  // Opens the file and reads header, index and tree bits; builds the tree.
  HelpError load(const std::string& hostPath);
  bool loaded() const { return loaded_; }

  // The first entry whose first character, length and CRC match the name
  // in upper case; nullptr when none does.
  const HelpIndexEntry* find(std::string_view cp437Name) const;

  // Reads and decodes one entry's text into raw lines.
  HelpError readText(const HelpIndexEntry& entry, std::vector<std::string>& lines) const;

  unsigned tabWidth() const { return tabWidth_; }
  std::size_t bufferSize() const { return bufferSize_; }
  const std::vector<HelpIndexEntry>& entries() const { return entries_; }

 private:
  std::string path_;
  bool loaded_ = false;
  unsigned tabWidth_ = 0;
  std::size_t bufferSize_ = 0;
  std::vector<HelpIndexEntry> entries_;
  HelpCodeTree tree_;
};

struct HelpPage {
  std::string title;               // shown as given, blanks included
  std::vector<std::string> lines;  // at most 15, as prepared for display
};

// One text line prepared for display: cut to 79 characters when it has 80
// or more, "\\" and "\xHH" escapes replaced, tabs turned into tabWidth blanks.
std::string prepareHelpLine(std::string line, unsigned tabWidth);

// Sorts raw lines into pages by the markup: ";" and "." comments dropped,
// ":n" sets the page title (a blank, the title and a blank), ":p" starts a
// new page, any other line is a text line. At most 192 text lines, 12 pages
// and 15 lines a page; what lies beyond is dropped. Always one page at least.
std::vector<HelpPage> paginateHelp(const std::vector<std::string>& rawLines, unsigned tabWidth);

}  // namespace wolbrin
