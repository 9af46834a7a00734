/*
 * Compiles a help source text into the binary database image. parseHelpSource converts the lines
 * to code page 437 and groups them under their contexts; buildHelpDatabase checks them against the
 * window's limits, derives one Huffman code from all texts and lays out header, index, tree and
 * packed texts. writeHelpDatabaseFile runs both and replaces the target only after both have
 * succeeded. The first error stops the work and travels up through HelpBuildError.
 */
#include "shell/help_writer.h"

#include <algorithm>
#include <array>
#include <map>
#include <queue>
#include <sstream>

#include "encoding/bytes.h"
#include "platform/cp437.h"
#include "platform/host_file.h"
#include "shell/help_database.h"

namespace wolbrin {

namespace {

// Returns false so that a caller can record the error and leave in one statement.
bool fail(HelpBuildError& error, int line, std::string message) {
  error.line = line;
  error.message = std::move(message);
  return false;
}

// One UTF-8 line to code page 437; false on bad UTF-8 or a character that
// code page 437 lacks.
bool lineToCp437(std::string_view utf8, std::string& out) {
  out.clear();
  // The loop has no step of its own: decodeUtf8 moves i past the character it has read.
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    if (!decodeUtf8(utf8, i, cp)) return false;
    const int byte = unicodeToCp437(cp);
    // No form, or a glyph of a control code: only ASCII stands for itself.
    if (cp >= 0x80 && byte < 0x80) return false;
    out.push_back(static_cast<char>(byte));
  }
  return true;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// What the help window would cut or drop of an entry, by its markup rules.
bool checkLimits(const HelpSourceEntry& entry, unsigned tabWidth, HelpBuildError& error) {
  // An entry starts on page 1 without any ":p", so the twelfth ":p" is the one refused. Titles and
  // comments use up no text line.
  std::size_t pages = 1, onPage = 0, textLines = 0;
  for (std::size_t i = 0; i < entry.lines.size(); ++i) {
    const std::string& line = entry.lines[i];
    const int at = entry.sourceLine + 1 + static_cast<int>(i);
    // Tested ahead of the comment rule, so an overlong comment is refused as well. The length is
    // that of the raw line, with escapes and tabs not yet replaced.
    if (line.size() >= 80) return fail(error, at, "Zeile hat 80 oder mehr Zeichen");
    if (startsWith(line, ";") || startsWith(line, ".")) continue;
    if (startsWith(line, ":p")) {
      if (++pages > help_limits::kMaxPages) return fail(error, at, "mehr als 12 Seiten");
      onPage = 0;
      continue;
    }
    if (startsWith(line, ":n")) {
      // The subtraction cannot wrap, as the line is known to start with two characters. 66 plus
      // the blank on each side fills the 68 columns inside the frame.
      if (line.size() - 2 > help_limits::kVisibleColumns)
        return fail(error, at, "Seitentitel ist zu lang (höchstens 66 Zeichen)");
      continue;
    }
    if (++textLines > help_limits::kMaxTextLines)
      return fail(error, at, "mehr als 192 Textzeilen in einem Eintrag");
    if (++onPage > help_limits::kPageLines)
      return fail(error, at, "mehr als 15 Zeilen auf einer Seite");
    // Width is measured on the prepared line because tabs widen it and escapes shorten it: 60
    // characters and one tab of width 8 make 68 columns and are refused.
    if (prepareHelpLine(line, tabWidth).size() > help_limits::kVisibleColumns)
      return fail(error, at, "Zeile ist breiter als 66 Spalten");
  }
  return true;
}

// Overwrites bytes that must already exist, and keeps only the low 16 bits, so callers have to
// check the range beforehand.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  putU16(out.data(), at, static_cast<std::uint16_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) { putU32(out.data(), at, v); }

// Appends bits to a byte vector, most significant first, opening a zero byte at every eighth bit:
// 1, 0, 1 gives 0xA0. The vector must be empty at the start and grow only through the writer,
// since used_ alone decides where a byte begins.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(unsigned bit) {
    if (used_ % 8 == 0) out_.push_back(0);
    if (bit) out_.back() = static_cast<std::uint8_t>(out_.back() | (0x80u >> (used_ % 8)));
    ++used_;
  }
  void putBits(const std::vector<bool>& bits) {
    for (bool b : bits) put(b ? 1 : 0);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t used_ = 0;
};

// A Huffman tree over byte values. Node i < 256 are leaves.
struct Huffman {
  struct Node {
    int child[2] = {-1, -1};
    int character = -1;
  };
  // Leaves come first, in rising byte value and only for bytes that occur; inner nodes follow in
  // the order of merging. Children are indices into this vector, which stay valid while it grows.
  std::vector<Node> nodes;
  int root = -1;
  std::vector<std::vector<bool>> codes = std::vector<std::vector<bool>>(256);
  std::size_t leaves = 0;

  // Needs at least two nonzero counts. With none, the queue would be empty at top(); with one, the
  // sole leaf would be the root and get a code of no bits.
  void build(const std::array<std::uint64_t, 256>& freq) {
    // (weight, order) so that ties resolve the same way on every machine.
    using Item = std::pair<std::uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (int c = 0; c < 256; ++c) {
      if (freq[static_cast<std::size_t>(c)] == 0) continue;
      nodes.push_back(Node{{-1, -1}, c});
      queue.push({freq[static_cast<std::size_t>(c)], static_cast<int>(nodes.size()) - 1});
    }
    leaves = nodes.size();
    // Joins the two lightest nodes until one is left. Weights 1, 2 and 4 on leaves 0, 1 and 2 give
    // node 3 over leaves 0 and 1, then node 4 over node 3 and leaf 2, so the codes are 00, 01 and
    // 1.
    while (queue.size() > 1) {
      const Item a = queue.top();
      queue.pop();
      const Item b = queue.top();
      queue.pop();
      nodes.push_back(Node{{a.second, b.second}, -1});
      queue.push({a.first + b.first, static_cast<int>(nodes.size()) - 1});
    }
    root = queue.top().second;
    std::vector<bool> path;
    assign(root, path);
  }

  // Walks down with one shared path, adding a bit before each child and removing it afterwards, so
  // that at a leaf the path is exactly its code.
  void assign(int node, std::vector<bool>& path) {
    const Node& n = nodes[static_cast<std::size_t>(node)];
    if (n.character >= 0) {
      codes[static_cast<std::size_t>(n.character)] = path;
      return;
    }
    for (int side = 0; side < 2; ++side) {
      path.push_back(side == 1);
      assign(n.child[side], path);
      path.pop_back();
    }
  }

  // Writes the node before its children, the order HelpCodeTree::build expects. L leaves take 9
  // bits each and the L - 1 inner nodes one each, 10 × L - 1 together.
  void writeTree(int node, BitWriter& out) const {
    const Node& n = nodes[static_cast<std::size_t>(node)];
    if (n.character >= 0) {
      out.put(0);
      for (int i = 7; i >= 0; --i) out.put((static_cast<unsigned>(n.character) >> i) & 1u);
      return;
    }
    out.put(1);
    writeTree(n.child[0], out);
    writeTree(n.child[1], out);
  }
};

}  // namespace

// Works line by line in two states: before the first context only settings and comments are
// accepted, after it every line that is not a ".context" goes to the newest entry. On failure, out
// may hold the entries read so far.
bool parseHelpSource(std::string_view utf8, HelpSource& out, HelpBuildError& error) {
  out = HelpSource{};
  bool sawContext = false;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t end = utf8.find('\n', pos);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view raw = utf8.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // CR is the line end inside the packed text, so one within a line would split it in the help
    // window.
    if (raw.find('\r') != std::string_view::npos)
      return fail(error, lineNo, "Wagenrücklauf mitten in einer Zeile");
    std::string line;
    if (!lineToCp437(raw, line))
      return fail(error, lineNo, "kein UTF-8 oder Zeichen ohne Entsprechung in Codepage 437");

    if (startsWith(line, ".context")) {
      std::string name = line.substr(8);
      const std::size_t first = name.find_first_not_of(" \t");
      const std::size_t last = name.find_last_not_of(" \t");
      // Rejects words that merely begin with ".context", which would otherwise pass as a context
      // with an odd name.
      if (line.size() > 8 && line[8] != ' ' && line[8] != '\t')
        return fail(error, lineNo, "unbekannte Anweisung");
      name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
      if (name.empty()) return fail(error, lineNo, ".context ohne Namen");
      // The index stores the length in one byte.
      if (name.size() > 255) return fail(error, lineNo, "Kontextname ist länger als 255 Zeichen");
      name = helpContextUpper(name);
      for (const HelpSourceEntry& e : out.entries) {
        if (e.name == name) return fail(error, lineNo, "Kontextname doppelt: " + cp437ToUtf8(name));
        // The index holds no names, only first character, length and CRC. If all three agreed,
        // find would return the earlier entry for both names. The [0] is valid because empty names
        // were refused above.
        if (e.name.size() == name.size() && e.name[0] == name[0] && crc16Arc(e.name) == crc16Arc(name))
          return fail(error, lineNo, "Kontextname ist vom Namen in Zeile " +
                                         std::to_string(e.sourceLine) + " nicht zu unterscheiden");
      }
      out.entries.push_back(HelpSourceEntry{name, {}, lineNo});
      sawContext = true;
      continue;
    }
    if (!sawContext) {
      if (startsWith(line, ".tabwidth")) {
        std::istringstream in(line.substr(9));
        int width = -1;
        std::string rest;
        // The second read has to fail: it succeeds only when something follows the number.
        if (!(in >> width) || (in >> rest) || width < 0 || width > 66)
          return fail(error, lineNo, ".tabwidth braucht eine Zahl von 0 bis 66");
        out.tabWidth = static_cast<unsigned>(width);
        continue;
      }
      if (line.empty() || startsWith(line, ";") || startsWith(line, ".")) continue;
      return fail(error, lineNo, "Text vor dem ersten .context");
    }
    out.entries.back().lines.push_back(std::move(line));
  }
  // Only the end of an entry is trimmed, so the remaining lines keep their distance from the
  // ".context" line, on which the error line numbers depend.
  for (HelpSourceEntry& e : out.entries) {
    while (!e.lines.empty() && e.lines.back().empty()) e.lines.pop_back();
  }
  if (out.entries.empty()) return fail(error, 0, "keine .context-Zeile in der Quelle");
  if (out.entries.size() > 0xFFFF) return fail(error, 0, "mehr als 65535 Einträge");
  return true;
}

// Repeats the count checks because a source need not come from the parser. Names must have 1 to
// 255 bytes, as the index takes their first character and a one-byte length.
bool buildHelpDatabase(const HelpSource& source, std::vector<std::uint8_t>& image,
                       HelpBuildError& error) {
  image.clear();
  if (source.entries.empty()) return fail(error, 0, "keine Einträge");
  if (source.entries.size() > 0xFFFF) return fail(error, 0, "mehr als 65535 Einträge");
  for (const HelpSourceEntry& e : source.entries) {
    if (!checkLimits(e, source.tabWidth, error)) return false;
  }

  std::array<std::uint64_t, 256> freq{};
  for (const HelpSourceEntry& e : source.entries) {
    for (const std::string& line : e.lines) {
      for (unsigned char c : line) ++freq[c];
      // Each line is packed with a CR after it, so the CR is counted once per line.
      ++freq[13];
    }
  }
  // A code needs two leaves; LF is dropped by the reader, so it is a
  // harmless second one.
  if (freq[13] == 0) freq[13] = 1;
  std::size_t used = 0;
  for (auto f : freq) used += f != 0;
  if (used < 2) freq[10] = 1;

  Huffman code;
  code.build(freq);

  std::vector<std::uint8_t> treeBits;
  BitWriter treeOut(treeBits);
  code.writeTree(code.root, treeOut);
  // The reserved size can exceed the bits written: 4 leaves use 39 bits, which is 5 bytes, while
  // treeBytes gives 6. The padding keeps the texts where textStart puts them.
  treeBits.resize(help_layout::treeBytes(code.leaves), 0);

  const std::size_t entryCount = source.entries.size();
  // For 2 entries and 40 leaves this is 105 + 24 + 51 = 180, the offset of the first text.
  const std::size_t textStart =
      help_layout::kHeaderSize + entryCount * help_layout::kEntrySize + treeBits.size();
  image.assign(textStart, 0);
  // The closing 0x1A is the DOS end-of-file character, at which TYPE stops. The 26 bytes end well
  // before the version field at 80.
  const char banner[] = "Wolbrin Hilfe-Datenbank\r\n\x1a";
  std::copy(banner, banner + sizeof banner - 1, image.begin());
  put16(image, help_layout::kVersion, help_layout::kVersionValue);
  put16(image, help_layout::kSignature, help_layout::kSignatureValue);
  put16(image, help_layout::kTabWidth, source.tabWidth);
  put16(image, help_layout::kEntryCount, static_cast<std::uint32_t>(entryCount));
  put16(image, help_layout::kSymbolCount, static_cast<std::uint32_t>(code.leaves));
  std::copy(treeBits.begin(), treeBits.end(),
            image.begin() + static_cast<std::ptrdiff_t>(textStart - treeBits.size()));

  std::size_t largest = 0;
  for (std::size_t i = 0; i < entryCount; ++i) {
    const HelpSourceEntry& e = source.entries[i];
    std::vector<bool> bits;
    for (const std::string& line : e.lines) {
      for (unsigned char c : line) bits.insert(bits.end(), code.codes[c].begin(), code.codes[c].end());
      bits.insert(bits.end(), code.codes[13].begin(), code.codes[13].end());
    }
    // The reader stops at the first line end that reaches into the last
    // byte. Skipping bits at the start so that the final line end's last bit
    // is the first one of the last byte makes that line end the final one.
    std::size_t skip = bits.empty() ? 0 : (8 - (bits.size() - 1) % 8) % 8;
    std::vector<std::uint8_t> text;
    BitWriter out(text);
    // For 20 bits skip is 5: 25 bits are written, the last one opens the fourth byte, and the
    // index records 3 unread bits in the first byte.
    for (std::size_t k = 0; k < skip; ++k) out.put(0);
    out.putBits(bits);
    if (text.size() > 0xFFFF)
      return fail(error, e.sourceLine, "Eintrag ist gepackt größer als 65535 Bytes");
    if (image.size() + text.size() > 0xFFFFFFFFu) return fail(error, 0, "Datei wird zu groß");
    const std::size_t at = help_layout::kHeaderSize + i * help_layout::kEntrySize;
    image[at + help_layout::kEntryFirstChar] = static_cast<std::uint8_t>(e.name[0]);
    image[at + help_layout::kEntryNameLength] = static_cast<std::uint8_t>(e.name.size());
    put16(image, at + help_layout::kEntryCrc, crc16Arc(e.name));
    // The image's present size is this text's offset, so it must be taken before the text is
    // appended.
    put32(image, at + help_layout::kEntryOffset, static_cast<std::uint32_t>(image.size()));
    put16(image, at + help_layout::kEntryLength, static_cast<std::uint32_t>(text.size()));
    image[at + help_layout::kEntryFirstBits] = static_cast<std::uint8_t>(8 - skip);
    image.insert(image.end(), text.begin(), text.end());
    largest = std::max(largest, text.size());
  }
  // Known only after all texts are packed. It fits 16 bits because every text was checked against
  // 65535.
  put16(image, help_layout::kBufferSize, static_cast<std::uint32_t>(largest));
  return true;
}

bool writeHelpDatabaseFile(const std::string& sourcePath, const std::string& targetPath,
                           std::string& message) {
  std::string text;
  if (readWholeFile(sourcePath, text) != 0) {
    message = sourcePath + " kann nicht gelesen werden";
    return false;
  }
  HelpSource source;
  HelpBuildError error;
  std::vector<std::uint8_t> image;
  if (!parseHelpSource(text, source, error) || !buildHelpDatabase(source, image, error)) {
    // Gives "path:12: message", or "path: message" when the error belongs to no line.
    message = sourcePath + ":";
    if (error.line > 0) message += std::to_string(error.line) + ":";
    message += " " + error.message;
    return false;
  }
  // Written beside the target and renamed, so a failed run leaves no half
  // file and the old one stays.
  if (replaceFile(targetPath, image.data(), image.size()) != 0) {
    message = targetPath + " kann nicht geschrieben werden";
    return false;
  }
  return true;
}

}  // namespace wolbrin
