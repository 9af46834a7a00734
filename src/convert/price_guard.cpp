/*
 * Compares the prices an import is about to store with those already stored and puts back any that
 * moved by about a power of ten. guardPrices does the work on two records: it finds the factor,
 * warns, restores the field and counts. PriceGuardHook ties it to the store operation through a
 * callback that receives raw record bytes, so a held price is corrected before the overwrite.
 */
#include "convert/price_guard.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "encoding/numbers.h"

namespace wolbrin {

namespace a = article;

int priceJumpFactor(double now, double before) {
  // Written as a negation so that NaN is refused along with zero and negative prices; it also
  // keeps the division below from dividing by zero.
  if (!(now > 0) || !(before > 0)) return 0;
  const double ratio = now / before;
  for (int f : {10, 100, 1000}) {
    // The tolerance grows with the factor: 8.5 to 11.5 counts as 10, 85 to 115 as 100. For the
    // inverses, 0.085 to 0.115 gives -10. The ranges do not overlap, so at most one factor fits.
    if (std::fabs(ratio - f) <= 0.15 * f) return f;
    if (std::fabs(ratio - 1.0 / f) <= 0.15 / f) return -f;
  }
  return 0;
}

double priceTextValue(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Text of blanks only ends here as 0, which priceJumpFactor treats as no price to compare.
  if (text.empty()) return 0;
  const auto r = textToReal(text);
  return r.errorPosition == 0 ? toDouble(r.value) : 0;
}

namespace {

// At least two decimals, more as the value needs (at most five).
std::string shown(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.5f", v);
  // Zeros are dropped until the point is third from the end: 12.50000 becomes 12.50, while 0.00125
  // keeps all its digits.
  std::string s = buf;
  while (s.size() > 3 && s.back() == '0' && s[s.size() - 3] != '.') s.pop_back();
  return s;
}

std::string factorText(int f) { return f > 0 ? std::to_string(f) : "1/" + std::to_string(-f); }

void warnJump(const ArticleRecord& work, const char* what, double now, double before, int f,
              std::uint32_t lineNo, ConversionOutcome& out) {
  out.warn("Zeile " + std::to_string(lineNo) + ": Artikel " +
           std::string(work.text(a::articleNumber)) + ": " + what + " " + shown(now) + " statt " +
           shown(before) + " - Faktor " + factorText(f) + ", Preiseinheit?");
}

}  // namespace

int guardPrices(const RunOptions& run, const ArticleRecord& stored, ArticleRecord& work,
                std::uint32_t lineNo, ConversionOutcome& out) {
  if (run.priceJumps == PriceJumps::apply) return 0;
  int held = 0;
  // Both references come from stored, which stays unchanged, so restoring the net price cannot
  // affect the check of the list price.
  const double storedNet = toDouble(stored.real(a::price));
  const double storedList = priceTextValue(stored.text(a::priceText));
  // Net price (`price`).
  if (std::memcmp(stored.data() + a::price, work.data() + a::price, 6) != 0) {
    const double now = toDouble(work.real(a::price));
    const double before = storedNet > 0 ? storedNet : storedList;
    // A factor of 0 skips the block, so ordinary price changes and first prices pass through
    // untouched.
    if (const int f = priceJumpFactor(now, before)) {
      warnJump(work, "Preis", now, before, f, lineNo, out);
      work.setReal(a::price, stored.real(a::price));
      ++held;
    }
  }
  // List price (`priceText`).
  if (stored.text(a::priceText) != work.text(a::priceText)) {
    const double now = priceTextValue(work.text(a::priceText));
    const double before = storedList > 0 ? storedList : storedNet;
    if (const int f = priceJumpFactor(now, before)) {
      warnJump(work, "Listenpreis", now, before, f, lineNo, out);
      work.setText(a::priceText, std::string(stored.text(a::priceText)));
      ++held;
    }
  }
  out.pricesHeld += static_cast<std::uint32_t>(held);
  return held;
}

namespace {

// The engine hands over plain bytes, so both sides are copied into records for the field access.
// The work bytes are written back only when a price was held. The line number in the warning is
// the outcome's linesRead at that moment.
void guardHook(void* context, RecordRef, const std::uint8_t* storedBytes, std::uint8_t* workBytes) {
  auto& g = *static_cast<PriceGuardHook*>(context);
  ArticleRecord stored, work;
  std::memcpy(stored.data(), storedBytes, ArticleRecord::size);
  std::memcpy(work.data(), workBytes, ArticleRecord::size);
  if (guardPrices(g.run, stored, work, g.out->linesRead, *g.out) > 0)
    std::memcpy(workBytes, work.data(), ArticleRecord::size);
}

}  // namespace

// The hook keeps the address of this object, so the object must stay in place while the hook is in
// use; a copy would still point to the first one. The options are held by reference and must live
// as long.
PriceGuardHook::PriceGuardHook(const RunOptions& r) : run(r) {
  hook.context = this;
  hook.beforeOverwrite = guardHook;
}

}  // namespace wolbrin
