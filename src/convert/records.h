// The three target record layouts: the article record of Artik_4 (1331
// bytes), the address record of Debito_4 (931 bytes) and the entry record of
// Erfass_4.PTX / Erfass_4.PTK (84 bytes). These are file formats shared with
// the application; the offsets below are the one place they are written down.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/bytes.h"
#include "encoding/real48.h"

namespace wolbrin {

// A ShortString[capacity] at offset.
struct TextField {
  std::uint16_t offset;
  std::uint8_t capacity;
};

template <std::size_t Size>
struct RecordImage {
  static constexpr std::size_t size = Size;
  std::array<std::uint8_t, Size> bytes{};

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }

  std::string_view text(TextField f) const { return getText(data(), f.offset, f.capacity); }
  // Sets length and characters; the insignificant bytes behind keep what they held.
  void setText(TextField f, std::string_view t) {
    if (t.data() == nullptr) t = std::string_view("", 0);  // memcpy must not see a null source
    putText(data(), f.offset, f.capacity, t);
  }
  Real48 real(std::size_t offset) const { return getReal(data(), offset); }
  void setReal(std::size_t offset, const Real48& r) { putReal(data(), offset, r); }
  bool flag(std::size_t offset) const { return getBool(data(), offset); }
  void setFlag(std::size_t offset, bool v) { putBool(data(), offset, v); }
  std::uint8_t byte(std::size_t offset) const { return data()[offset]; }
  void setByte(std::size_t offset, std::uint8_t v) { data()[offset] = v; }
  std::uint32_t freeLink() const { return getU32(data(), 0); }
  void setFreeLink(std::uint32_t v) { putU32(data(), 0, v); }
};

using ArticleRecord = RecordImage<1331>;
using AddressRecord = RecordImage<931>;
using EntryRecord = RecordImage<84>;

namespace article {
inline constexpr TextField articleNumber{4, 25};
inline constexpr TextField shortCode{30, 4};
inline constexpr TextField matchcode{35, 25};
// part 1..3, line 1..5
constexpr TextField textBlock(int part, int line) {
  return {static_cast<std::uint16_t>(61 + (part - 1) * 130 + (line - 1) * 26), 25};
}
inline constexpr TextField extraText{451, 25};
inline constexpr std::size_t price = 477;
inline constexpr TextField priceText{483, 25};
inline constexpr TextField info1{509, 18};
inline constexpr TextField info2{528, 18};
inline constexpr std::size_t value1 = 547;
inline constexpr TextField unit{553, 3};
inline constexpr std::size_t value2 = 557;
inline constexpr std::size_t optionalValue = 563;  // may hold NoValue
inline constexpr TextField code5{569, 5};
inline constexpr TextField taxKey{575, 1};
inline constexpr TextField mark1{577, 1};
constexpr std::size_t values6(int i) { return 579 + (i - 1) * 6; }  // 1..6
inline constexpr TextField mark2{615, 1};
inline constexpr std::size_t value3 = 617;
// row -4..0, column 1..12
constexpr std::size_t valueTable(int row, int column) {
  return 623 + (row + 4) * 72 + (column - 1) * 6;
}
inline constexpr TextField code10{983, 10};
inline constexpr TextField code6{994, 6};
constexpr TextField extraTexts(int i) {  // 1..10
  return {static_cast<std::uint16_t>(1001 + (i - 1) * 26), 25};
}
constexpr std::size_t extraValues(int i) { return 1261 + (i - 1) * 6; }  // 1..10
constexpr std::size_t extraFlags(int i) { return 1321 + (i - 1); }       // 1..10
}  // namespace article

namespace address {
inline constexpr TextField addressNumber{4, 5};
constexpr TextField lines(int k) {  // 1..15
  return {static_cast<std::uint16_t>(10 + (k - 1) * 26), 25};
}
inline constexpr TextField mark1{400, 1};
inline constexpr std::size_t smallNumber = 402;
inline constexpr TextField mark2{403, 1};
inline constexpr TextField longText1{405, 50};
inline constexpr TextField longText2{456, 50};
inline constexpr std::size_t value1 = 507;
inline constexpr TextField code4{513, 4};
inline constexpr TextField mark3{518, 1};
inline constexpr TextField code8{520, 8};
inline constexpr TextField code15{529, 15};
inline constexpr TextField code3{545, 3};
inline constexpr TextField mark4{549, 1};
inline constexpr TextField mark5{551, 1};
constexpr std::size_t valueTable(int row, int column) {
  return 553 + (row + 4) * 72 + (column - 1) * 6;
}
inline constexpr TextField code10{913, 10};
inline constexpr TextField code6{924, 6};
}  // namespace address

namespace entry {
inline constexpr std::size_t value1 = 0;  // the three values may hold NoValue
inline constexpr std::size_t value2 = 6;
inline constexpr TextField code6a{12, 6};
inline constexpr TextField code8{19, 8};
inline constexpr TextField code6b{28, 6};
inline constexpr TextField code6c{35, 6};
inline constexpr TextField code4{42, 4};
inline constexpr std::size_t value3 = 47;
inline constexpr TextField text30{53, 30};
}  // namespace entry

// The key field of each index, by index number (1-based).
inline constexpr std::array<TextField, 2> articleKeyFields{article::articleNumber,
                                                          article::matchcode};
inline constexpr std::array<TextField, 4> addressKeyFields{
    address::addressNumber, address::lines(1), address::lines(6), address::lines(7)};

// The indexes a database of that record length carries, -1 for a length of
// no layout here.
constexpr int layoutIndexCount(std::size_t recordLength) {
  if (recordLength == ArticleRecord::size) return static_cast<int>(articleKeyFields.size());
  if (recordLength == AddressRecord::size) return static_cast<int>(addressKeyFields.size());
  return -1;
}

}  // namespace wolbrin
