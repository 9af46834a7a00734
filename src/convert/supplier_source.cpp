#include "convert/supplier_source.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/host_file.h"

namespace wolbrin {

std::string_view layoutName(SupplierLayout layout) {
  switch (layout) {
    case SupplierLayout::fixedWidth: return "DATANORM 3 (feste Spalten)";
    case SupplierLayout::datanorm4: return "DATANORM 4";
    case SupplierLayout::datanorm5: return "DATANORM 5";
  }
  return {};
}

namespace {

constexpr std::size_t kFirstLines = 32;
constexpr std::size_t kFirstBytes = 64 * 1024;
constexpr std::size_t kControlSample = 4096;
constexpr std::size_t kPiece = 64 * 1024;

// Collects the first lines; any of CR, LF, CR LF ends one.
class LineCollector {
 public:
  explicit LineCollector(std::vector<std::string>& lines) : lines_(lines) {}
  void add(std::string_view bytes) {
    for (char ch : bytes) {
      if (done()) return;
      ++seen_;
      if (ch == '\r' || ch == '\n') {
        if (ch == '\n' && lastCr_) {
          lastCr_ = false;
          continue;
        }
        lastCr_ = ch == '\r';
        finish();
        continue;
      }
      lastCr_ = false;
      current_.push_back(ch);
    }
  }
  // A first line of 64 KiB or more is kept as far as it was seen, so that
  // the survey judges those bytes whatever the line's length.
  void end() {
    if (!current_.empty() && lines_.size() < kFirstLines) finish();
  }

 private:
  bool done() const { return lines_.size() >= kFirstLines || seen_ >= kFirstBytes; }
  void finish() {
    if (lines_.empty() && current_.compare(0, 3, "\xEF\xBB\xBF") == 0) current_.erase(0, 3);
    lines_.push_back(std::move(current_));
    current_.clear();
  }
  std::vector<std::string>& lines_;
  std::string current_;
  std::size_t seen_ = 0;
  bool lastCr_ = false;
};

bool isControl(unsigned char b) { return b < 32 && b != 9 && b != 10 && b != 12 && b != 13; }
bool isUpper(char ch) { return ch >= 'A' && ch <= 'Z'; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

std::string lineWord(std::size_t n) { return "Zeile " + std::to_string(n); }

struct DataLine {
  std::size_t number;  // 1-based line number in the file
  std::string_view text;
};

// The non-empty lines from index `from` on, with their line numbers.
std::vector<DataLine> dataLines(const std::vector<std::string>& lines, std::size_t from) {
  std::vector<DataLine> out;
  for (std::size_t i = from; i < lines.size(); ++i)
    if (!trimmed(lines[i]).empty()) out.push_back({i + 1, lines[i]});
  return out;
}

// The version of a fixed-column header: its last five non-blank characters
// when they are two digits and three letters (generators misplace them).
std::string_view headerVersion(std::string_view header) {
  std::string_view t = trimmed(header);
  if (t.size() < 6) return {};
  std::string_view tail = t.substr(t.size() - 5);
  if (!isDigit(tail[0]) || !isDigit(tail[1])) return {};
  for (std::size_t i = 2; i < 5; ++i)
    if (!isUpper(tail[i])) return {};
  return tail.substr(0, 2);
}

// The ";" version a data line points to (4 or 5), 0 when it does not tell.
int versionOfRecord(std::string_view line) {
  SplitLine f;
  splitFields(line, f);
  switch (line[0]) {
    case 'A': return f.count <= 20 ? 4 : 5;
    case 'B': return f.count >= 10 ? 4 : 5;
    case 'T': return f.count >= 9 ? 4 : 5;
    case 'P': return f.at(1).size() == 1 && f.count >= 29 ? 4 : 5;
    default: return 0;
  }
}

// Why a data line is not a record of the layout; empty when it is one.
std::string notARecord(const DataLine& d, SupplierLayout layout) {
  std::string_view t = d.text;
  const std::string where = lineWord(d.number);
  if (layout != SupplierLayout::fixedWidth) {
    if (t.size() < 2 || !isUpper(t[0]) || t[1] != ';')
      return where + " ist kein DATANORM-Satz (Satzart und \";\" am Anfang erwartet)";
    SplitLine f;
    splitFields(t, f);
    if (layout == SupplierLayout::datanorm4 && t[0] == 'A' && f.count > 24)
      return where + ": Satz A mit " + std::to_string(f.count) +
             " Feldern passt nicht zu DATANORM 4";
    return {};
  }
  const std::size_t semicolon = t.find(';');
  if (semicolon != std::string_view::npos && semicolon < 19)
    return where + " ist eine mit \";\" getrennte Liste, keine DATANORM-Datei";
  if (!isUpper(t[0]) || (t.size() > 1 && !isUpper(t[1]) && t[1] != ' ' && !isDigit(t[1])))
    return where + " passt zu keinem DATANORM-Satz (Satzart und Kennzeichen erwartet)";
  return {};
}

// A UNI-Elektro article line: the double quote and "A", then fixed columns.
// A line of a list split at ";" or "," (a quoted field closed by its
// separator) or with letters where the prices stand (positions 40 to 57,
// looked at only where the bytes before are plain ASCII, so that a UTF-8
// text does not move them) is none.
bool isUniElektroArticle(std::string_view t) {
  if (t.size() < 2 || t[0] != '"' || t[1] != 'A') return false;
  for (std::string_view sep : {"\";", "\","})
    if (t.find(sep, 2) != std::string_view::npos) return false;
  const std::size_t end = std::min<std::size_t>(t.size(), 57);
  for (std::size_t i = 0; i < end; ++i) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b >= 0x80) return true;
    if (i >= 39 && b != ' ' && !isDigit(t[i]) && t[i] != '.' && t[i] != ',' && t[i] != '-')
      return false;
  }
  return true;
}

// Why the first lines are no UNI-Elektro file; empty when one of them is an
// article line. Lines of other kinds (headers) are allowed around them.
std::string notUniElektro(const std::vector<std::string>& lines, std::size_t first) {
  bool quoted = false;
  for (const DataLine& d : dataLines(lines, first)) {
    if (isUniElektroArticle(d.text)) return {};
    quoted = quoted || d.text.compare(0, 2, "\"A") == 0;
  }
  if (quoted)
    return "\"A-Zeilen ohne die festen UNI-Elektro-Spalten (getrennte Liste oder Text bei den "
           "Preisen)";
  return "keine UNI-Elektro-Artikelzeile (\"A am Anfang) in den ersten Zeilen";
}

// A discount file (R records, DATANORM.RAB) or a product group file (S
// records, DATANORM.WRG) given as the delivery's articles or prices: named as
// what it is. Empty when the first data records are not all R and S.
std::string discountOrGroupFile(const std::vector<DataLine>& data, SupplierFile kind) {
  bool r = false, s = false;
  for (const DataLine& d : data) {
    if (d.text[0] == 'R') r = true;
    else if (d.text[0] == 'S') s = true;
    else return {};
  }
  const char* what = kind == SupplierFile::datapreis ? "keine Preisdatei" : "keine Artikeldatei";
  // Code page 437: 0x84 ä.
  if (r && s)
    return std::string("Rabatt- und Warengruppendatei (R- und S-S\x84tze), ") + what +
           ": als --discounts DATEI angeben";
  if (r)
    return std::string("Rabattdatei (R-S\x84tze, wie DATANORM.RAB), ") + what +
           ": als --discounts DATEI angeben oder als DATANORM.RAB neben die Datei legen";
  if (s)
    return std::string("Warengruppendatei (S-S\x84tze, wie DATANORM.WRG), ") + what +
           ": Warengruppen werden nicht \x81" "bernommen";
  return {};
}

}  // namespace

bool surveySource(const std::string& hostName, SourceSurvey& survey, int& ioError) {
  HostFile file;
  if ((ioError = file.open(hostName, HostOpen::read)) != 0) return false;
  survey.opened = true;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  LineCollector lines(survey.firstLines);
  for (;;) {
    std::size_t got = 0;
    if ((ioError = file.read(buffer.get(), kPiece, got)) != 0) return false;
    std::string_view piece(buffer.get(), got);
    const std::size_t z = piece.find('\x1a');
    if (z != std::string_view::npos) piece = piece.substr(0, z);
    for (std::size_t i = 0; survey.sampled < kControlSample && i < piece.size(); ++i) {
      ++survey.sampled;
      if (isControl(static_cast<unsigned char>(piece[i]))) ++survey.controlBytes;
    }
    survey.census.add(piece);
    lines.add(piece);
    if (z != std::string_view::npos || got < kPiece) break;  // a Ctrl-Z or the end
  }
  lines.end();
  ioError = file.close();
  return ioError == 0;
}

namespace {

// A bit 7 in each byte of word that is ';' (exact for every byte value: no
// carry crosses from one byte into the next).
std::uint64_t semicolonsIn(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ 0x3B3B3B3B3B3B3B3Bull;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

}  // namespace

// Eight bytes at a time: the fields are short, a search per field would cost
// more than it finds.
void splitFields(std::string_view line, SplitLine& out) {
  out.count = 0;
  const char* start = line.data();
  const char* const end = start + line.size();
  const auto cut = [&](const char* semi) {
    out.field[out.count++] = trimmed(std::string_view(start, static_cast<std::size_t>(semi - start)));
    start = semi + 1;
  };
  const char* p = start;
  if constexpr (std::endian::native == std::endian::little) {  // the lowest bit: the first byte
    for (; end - p >= 8 && out.count + 1 < SplitLine::kMaxFields; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      for (std::uint64_t found = semicolonsIn(word);
           found != 0 && out.count + 1 < SplitLine::kMaxFields; found &= found - 1)
        cut(p + std::countr_zero(found) / 8);
    }
  }
  for (; p != end && out.count + 1 < SplitLine::kMaxFields; ++p)
    if (*p == ';') cut(p);
  // The rest stays in the last field.
  out.field[out.count++] = trimmed(std::string_view(start, static_cast<std::size_t>(end - start)));
}

std::size_t fieldOfPosition(std::string_view line, std::size_t position) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < position && i < line.size(); ++i)
    if (line[i] == ';') ++n;
  return n;
}

LayoutVerdict detectLayout(const SourceSurvey& survey, SupplierFile kind) {
  LayoutVerdict v;
  const std::vector<std::string>& lines = survey.firstLines;
  std::size_t first = 0;
  while (first < lines.size() && trimmed(lines[first]).empty()) ++first;
  if (first == lines.size()) return v;  // empty: nothing to store, nothing to refuse
  const std::string_view head = lines[first];
  if (head.find('\0') != std::string_view::npos || survey.controlBytes * 16 > survey.sampled) {
    v.refused = true;
    v.why = "Bin\x84rdatei: Steuerzeichen statt Textzeilen";
    return v;
  }
  if (kind == SupplierFile::uniElektro) {
    v.why = notUniElektro(lines, first);
    v.refused = !v.why.empty();
    return v;
  }

  std::size_t dataFrom = first + 1;
  if (head.size() >= 2 && head[0] == 'V' && head[1] == ';') {
    SplitLine f;
    splitFields(head, f);
    if (f.at(1) != "050") {
      v.refused = true;
      v.why = lineWord(first + 1) + ": Kopfsatz mit unbekannter Version \"" +
              std::string(f.at(1)) + "\"";
      return v;
    }
    v.layout = SupplierLayout::datanorm5;
  } else if (head[0] == 'V' && head.find(';') == std::string_view::npos) {
    std::string_view version = headerVersion(head);
    if (version == "04") {
      v.layout = SupplierLayout::datanorm4;
    } else if (version == "05") {
      v.refused = true;
      v.why = lineWord(first + 1) + ": Kopfsatz DATANORM 5 ohne \";\"";
      return v;
    }
  } else {
    dataFrom = first;
    v.guessed = true;
    if (head.size() >= 2 && head[1] == ';') {
      int version = 0;
      for (const DataLine& d : dataLines(lines, first))
        if ((version = d.text.size() >= 2 && d.text[1] == ';' ? versionOfRecord(d.text) : 0)) break;
      v.layout = version == 5 ? SupplierLayout::datanorm5 : SupplierLayout::datanorm4;
    }
  }
  std::vector<DataLine> data = dataLines(lines, dataFrom);
  if (std::string why = discountOrGroupFile(data, kind); !why.empty()) {
    v.refused = true;
    v.why = std::move(why);
    return v;
  }
  if (data.size() > 3) data.resize(3);
  for (const DataLine& d : data) {
    std::string why = notARecord(d, v.layout);
    if (!why.empty()) {
      v.refused = true;
      v.why = std::move(why);
      return v;
    }
  }
  if (v.guessed)
    v.why = "kein Kopfsatz (V): " + std::string(layoutName(v.layout)) +
            " aus den ersten Datens\x84tzen bestimmt";
  return v;
}

}  // namespace wolbrin
