// ShortString<N>: the length-prefixed text of the record formats. Its image is
// exactly N + 1 bytes: the length byte, then N character bytes of which only
// the first `length` mean anything. Assignment keeps at most N characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wolbrin {

template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t capacity = N;

  std::array<std::uint8_t, N + 1> image{};  // image[0] = length

  ShortString() = default;
  ShortString(std::string_view text) { assign(text); }  // NOLINT: implicit by design

  void assign(std::string_view text) {
    std::size_t n = std::min(text.size(), N);
    image[0] = static_cast<std::uint8_t>(n);
    if (n != 0) std::memcpy(image.data() + 1, text.data(), n);  // an empty view may have no data
  }
  // Byte 0 may hold more than N in a damaged image; never read past the array.
  std::size_t length() const { return std::min<std::size_t>(image[0], N); }
  bool empty() const { return length() == 0; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(image.data() + 1), length()};
  }
  std::string str() const { return std::string(view()); }
  std::uint8_t operator[](std::size_t i) const { return image[1 + i]; }

  const std::uint8_t* data() const { return image.data(); }
  std::uint8_t* data() { return image.data(); }
  static constexpr std::size_t imageSize = N + 1;
};

// Byte-wise unsigned comparison over the shorter length; the shorter is smaller.
inline int compareText(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <std::size_t N, std::size_t M>
int compareText(const ShortString<N>& a, const ShortString<M>& b) {
  return compareText(a.view(), b.view());
}

}  // namespace wolbrin
