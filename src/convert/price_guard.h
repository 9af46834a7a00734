// The price-jump guard of every import that sets prices. A new price whose
// ratio to the stored one lies within 15 % of 10, 100 or 1000 (or of a
// tenth, a hundredth, a thousandth) is almost always a price unit read
// wrongly (857.00 per 100 m taken as the price of one metre); such a price
// is held back: the stored one stays, a warning names line, article and
// factor, and the run's outcome counts it. The stored price of the same kind
// is the reference: `price` for the net price, `priceText` for the list
// price; when that one is 0 or empty, the other kind's.
#pragma once

#include <cstdint>
#include <string>

#include "convert/conversions.h"
#include "convert/frame.h"
#include "convert/records.h"

namespace wolbrin {

// The factor of a jump from before to now: 10, 100, 1000 or their negatives
// for the inverses (-100: a hundredth); 0 when the ratio is none of them or
// either price is 0.
int priceJumpFactor(double now, double before);

// A price text as a number: 0 for empty or unreadable text.
double priceTextValue(std::string_view text);

// Checks both price kinds of work against stored. With jumps held, a jump is
// put back to its stored value and warned about; the number of prices held.
int guardPrices(const RunOptions& run, const ArticleRecord& stored, ArticleRecord& work,
                std::uint32_t lineNo, ConversionOutcome& out);

// The guard as a store hook for imports of whole records (ASCII articles,
// UNI-Elektro); out must be set to the run's outcome before each store.
struct PriceGuardHook {
  explicit PriceGuardHook(const RunOptions& run);
  const RunOptions& run;
  ConversionOutcome* out = nullptr;
  StoreHook hook;
};

}  // namespace wolbrin
