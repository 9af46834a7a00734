// The suppliers' formats: UNI-Elektro (fixed-width fields), DATANORM and
// DATAPREIS (whole lines of up to 255 characters cut by position).
#include <string>

#include "convert/frame.h"
#include "convert/import_run.h"
#include "encoding/numbers.h"

namespace wolbrin {
namespace {

namespace a = article;

// The stored article into the work record; a failed read counts as a failed
// store operation and the line is left out.
bool readStored(DatabaseHandle db, RecordRef ref, ArticleRecord& work, ConversionOutcome& out) {
  getRecord(db, ref, work.data());
  if (dbStatus().ok) return true;
  storeFailed(out);
  return false;
}

constexpr std::size_t kMaxLine = 255;

// DATANORM and DATAPREIS lines are read whole (up to kMaxLine characters,
// the rest skipped) and cut into fields by position.
auto readWholeLine(std::string& line) {
  return [&line](TextFile& text) {
    line = text.readField(kMaxLine);
    text.skipLine();
  };
}

// The character at a 1-based position; a position behind the line end counts
// as NUL, so a short line never passes a presence test it does not carry.
char charAt(std::string_view line, std::size_t pos) {
  return pos <= line.size() ? line[pos - 1] : '\0';
}
std::string_view fieldAt(std::string_view line, std::size_t pos, std::size_t width) {
  if (pos > line.size()) return line.substr(line.size());  // empty, but never a null pointer
  return line.substr(pos - 1, width);
}

// A DATANORM / DATAPREIS price: 8 digits with 2 implied decimals.
void applyPrice(ArticleRecord& r, std::string_view digits, char priceKind) {
  std::string_view t = trimRight(digits);
  std::string text;
  if (t.size() >= 7) {
    text.append(t.substr(0, 6)).append(".").append(t.substr(6));
  } else {
    text.append(t).append(".");
  }
  if (priceKind == '1')
    r.setText(a::priceText, stripLeadingZeros(text));
  else if (priceKind == '2' || priceKind == '3')
    r.setReal(a::price, textToReal(text).value);
}

// A UNI-Elektro price: 7 digits, then 2 decimals.
std::string uniPrice(std::string_view field) {
  std::string text(field.substr(0, 7));
  text += '.';
  if (field.size() > 7) text.append(field.substr(7));
  return text;
}

void clearArticle(ArticleRecord& r) { r.bytes.fill(0); }

void clearedDatanormArticle(ArticleRecord& r, char vatKey) {
  clearArticle(r);
  r.setText(a::taxKey, std::string_view(&vatKey, 1));
  r.setText(a::mark1, "N");
  r.setText(a::mark2, "N");
  r.setText(a::code10, "000000");
}

RecordRef lookUp(DatabaseHandle db, std::string_view number, bool& found, bool& failed) {
  RecordRef ref = 0;
  findKey(db, 1, ref, KeyString(number));
  found = dbStatus().ok;
  failed = !found && dbStatus().errorNumber != dberr::kKeyNotFound;
  return ref;
}

}  // namespace

ConversionOutcome importUniElektro(ConversionContext& c, std::string_view sourceName,
                                   std::string_view targetBaseName) {
  const ImportKind kind{" Import UniElektro ", 82, kUniElektroSourceMissing,
                        kArticleDatabaseMissing, kArticleIndexError,
                        static_cast<std::uint16_t>(ArticleRecord::size), true};
  ArticleRecord& work = c.article;
  bool isArticle = false;
  return runImport(
      c, kind, sourceName, targetBaseName,
      [&](TextFile& text) {
        isArticle = text.readField(2) == "\"A";
        if (isArticle) {
          std::string number = text.readField(6);
          std::string articleText = text.readField(30);
          std::string unit = text.readField(1);
          std::string price1 = text.readField(9);
          std::string price2 = text.readField(9);
          text.readField(5);
          text.readField(5);
          clearArticle(work);
          work.setText(a::articleNumber, trimRight(number));
          std::string_view text25 = std::string_view(articleText).substr(0, 25);
          work.setText(a::matchcode, text25);
          work.setText(a::textBlock(1, 1), text25);
          work.setText(a::unit, trimRight(unit));
          work.setReal(a::price, textToReal(uniPrice(price1)).value);
          work.setText(a::priceText, stripLeadingZeros(uniPrice(price2)));
          work.setText(a::taxKey, std::string_view(&c.vatKey, 1));
          work.setText(a::mark1, "0");
        }
        text.skipLine();
      },
      [&](DatabaseHandle db, ConversionOutcome& out) {
        if (isArticle) storeImported(db, work, c.oldArticle, articleKeyFields, c.overwriteAnswer, out);
      });
}

ConversionOutcome importDatanorm(ConversionContext& c, std::string_view sourceName,
                                 std::string_view targetBaseName) {
  const ImportKind kind{" Import DataNorm ", 130, kDatanormSourceMissing, kArticleDatabaseMissing,
                        kArticleIndexError, static_cast<std::uint16_t>(ArticleRecord::size),
                        false};
  ArticleRecord& work = c.article;
  std::string line;
  return runImport(
      c, kind, sourceName, targetBaseName,
      readWholeLine(line),
      [&](DatabaseHandle db, ConversionOutcome& out) {
        clearedDatanormArticle(work, c.vatKey);
        const char recordKind = charAt(line, 1);
        if (recordKind != 'A' && recordKind != 'B') return;
        const std::string_view number = trimRight(fieldAt(line, 3, 15));
        work.setText(a::articleNumber, number);
        bool found = false, failed = false;
        RecordRef ref = lookUp(db, number, found, failed);
        if (failed) {
          storeFailed(out);
          return;
        }
        if (recordKind == 'B') {
          if (!found) {
            ++out.recordsLeftAlone;
            return;
          }
          if (!readStored(db, ref, work, out)) return;
          if (charAt(line, 18) != '\0') work.setText(a::matchcode, trimRight(fieldAt(line, 18, 15)));
          overwriteRecord(db, ref, work, c.oldArticle, articleKeyFields, out);
          return;
        }
        if (charAt(line, 2) == 'A' && found) {
          if (!readStored(db, ref, work, out)) return;
        }
        if (charAt(line, 20) != '\0') {
          work.setText(a::textBlock(1, 1), fieldAt(line, 20, 25));
          work.setText(a::textBlock(2, 1), fieldAt(line, 45, 15));
        }
        if (charAt(line, 60) != '\0') {
          work.setText(a::textBlock(1, 2), fieldAt(line, 60, 25));
          work.setText(a::textBlock(2, 2), fieldAt(line, 85, 15));
        }
        if (charAt(line, 102) != '\0') work.setText(a::unit, trimRight(fieldAt(line, 102, 4)));
        if (charAt(line, 106) != '\0') applyPrice(work, fieldAt(line, 106, 8), charAt(line, 100));
        // Nothing touched index 1 since the lookup, so its answer still holds.
        storeLookedUp(db, found, ref, work, c.oldArticle, articleKeyFields, 1, out);
      });
}

ConversionOutcome importDatapreis(ConversionContext& c, std::string_view sourceName,
                                  std::string_view targetBaseName) {
  const ImportKind kind{" Import DataPreis ", 130, kDatapreisSourceMissing,
                        kArticleDatabaseMissing, kArticleIndexError,
                        static_cast<std::uint16_t>(ArticleRecord::size), false};
  ArticleRecord& work = c.article;
  std::string line;
  return runImport(
      c, kind, sourceName, targetBaseName,
      readWholeLine(line),
      [&](DatabaseHandle db, ConversionOutcome& out) {
        if (charAt(line, 1) != 'P') return;
        for (std::size_t o = 0; o <= 78 && out.engineStop == 0; o += 39) {
          bool found = false, failed = false;
          RecordRef ref = lookUp(db, trimRight(fieldAt(line, 3 + o, 15)), found, failed);
          if (failed) storeFailed(out);
          if (!found) continue;
          if (!readStored(db, ref, work, out)) continue;
          if (charAt(line, 19 + o) != '\0')
            applyPrice(work, fieldAt(line, 19 + o, 8), charAt(line, 18 + o));
          putRecord(db, ref, work.data());
          if (dbStatus().ok)
            ++out.recordsOverwritten;
          else
            storeFailed(out);
        }
      });
}

}  // namespace wolbrin
