/*
 * Walks the records a dry run has changed, compares the old and new bytes of each, and turns price
 * differences into warnings. The first few are listed with their values, and a closing line gives
 * the total. It needs the database still open, since the changes are read through its handle.
 */
#include "convert/price_preview.h"

#include <cstring>
#include <string>

#include "convert/frame.h"
#include "convert/records.h"

namespace wolbrin {

namespace {

constexpr std::uint32_t kPricesShown = 5;

// Strips the leading blanks of the formatted number; a result of blanks only becomes empty.
std::string priceText(const ArticleRecord& r) {
  std::string s = formatNumber19(r.real(article::price));
  return std::string(s.substr(s.find_first_not_of(' ') == std::string::npos
                                  ? s.size()
                                  : s.find_first_not_of(' ')));
}

// The list price as stored (a text); "-" for none.
std::string listPrice(const ArticleRecord& r) {
  const std::string_view t = r.text(article::priceText);
  return t.empty() ? std::string("-") : std::string(t);
}

}  // namespace

void notePriceChanges(DatabaseHandle db, ConversionOutcome& out) {
  // The record length tells an article database from others, and the copies below rely on it, as
  // they take ArticleRecord::size bytes.
  if (recordLength(db) != ArticleRecord::size) return;
  std::uint32_t changed = 0;
  ArticleRecord before, now;
  visitChangedRecords(db, [&](RecordRef, const std::uint8_t* was, const std::uint8_t* is) {
    std::memcpy(before.data(), was, ArticleRecord::size);
    std::memcpy(now.data(), is, ArticleRecord::size);
    // A deleted record taken again holds another article (or none) before.
    if (before.text(article::articleNumber) != now.text(article::articleNumber)) return;
    // The net price is compared by its six stored bytes, the list price by its text, so no
    // rounding in a conversion can hide or invent a change.
    const bool sameNet = std::memcmp(was + article::price, is + article::price, 6) == 0;
    const bool sameList = before.text(article::priceText) == now.text(article::priceText);
    if (sameNet && sameList) return;
    // Counts before testing the limit, so records past the fifth still reach the total. A record
    // with both prices changed counts once.
    if (++changed > kPricesShown) return;
    // Both kinds, each only when it changes.
    std::string shown = "Probelauf: Artikel \"" + std::string(now.text(article::articleNumber)) + "\":";
    if (!sameNet) shown += " Preis " + priceText(before) + " -> " + priceText(now);
    if (!sameList) {
      if (!sameNet) shown += ",";
      shown += " Preis (Liste) " + listPrice(before) + " -> " + listPrice(now);
    }
    out.warn(std::move(shown));
  });
  // No summary when nothing changed. The letters after the two escapes are not hex digits, so the
  // literal needs no split.
  if (changed > 0) {
    // Code page 437: 0x81 ü, 0x84 ä.
    out.warn("Probelauf: " + std::to_string(changed) + " Preise w\x81rden sich \x84ndern");
  }
}

}  // namespace wolbrin
