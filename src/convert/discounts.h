// Net prices from discounts. A list price (price kind 1) with discounts
// gives the net price: each step in order, kind 1 a percent off, kind 2 a
// multiplier, kind 3 a percent on top,
//
//   net = list * f1 * f2 * f3,  f = 1 - v/100 (1), m (2), 1 + v/100 (3),
//
// exact to the end, then rounded half up to the cent of the price unit's
// price, then divided by the price unit as every price is. Discounts come
// with a DATPREIS 4 block (+3 to +8) or a DATPREIS 5 record, or by a
// discount group: the A record's group, or a block's discount kind 0 whose
// value names one, looked up in the discount file (R records, DATANORM.RAB).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "convert/conversions.h"

namespace wolbrin {

struct Discount {
  char kind = '0';          // '1' percent, '2' multiplier, '3' surcharge
  std::uint32_t value = 0;  // kinds 1 and 3: hundredths of a percent; kind 2: thousandths
};

// A discount value of a kind: digits with implied decimals (2 for kinds 1
// and 3: 5500 = 55.00 %; 3 for kind 2: 850 = 0.850), or a decimal number
// with "," or "."; false for another kind or a value that is no number.
bool readDiscount(char kind, std::string_view value, Discount& d);

// The net price of a list price, both in units of 10^-5 of the currency,
// by the formula above; false when a step would go below 0 (a percent over 100).
bool netPrice(std::uint64_t listScaled, std::span<const Discount> steps, std::uint64_t& netScaled);

// The discounts of the groups of a discount file.
class DiscountTable {
 public:
  bool loaded() const { return loaded_; }
  void markLoaded() { loaded_ = true; }
  void add(std::string_view group, const Discount& d) { groups_[std::string(group)].push_back(d); }
  std::size_t size() const { return groups_.size(); }
  // The steps of a group; null when the file has none for it.
  const std::vector<Discount>* find(std::string_view group) const;
  // A group the run found no discount for: counted once per group.
  void noteMissing(std::string_view group, ConversionOutcome& out);

 private:
  std::unordered_map<std::string, std::vector<Discount>> groups_;
  std::unordered_set<std::string> missing_;
  bool loaded_ = false;
};

// Loads the run's discount file: --discounts FILE, else DATANORM.RAB (any
// letter case) beside the source; none there is no error. False when the
// run ends here: a given file that is not there (the message is shown,
// refused.message and .cause set) or a read error (refused.ioError).
bool loadDiscounts(ConversionContext& c, std::string_view sourceName, DiscountTable& table,
                   std::vector<std::string>& notes, ConversionOutcome& refused);

}  // namespace wolbrin
