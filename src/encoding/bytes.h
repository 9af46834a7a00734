// Little-endian fields at offsets of a record buffer. Record layouts are
// described once as tables of offsets; these helpers read and write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "encoding/real48.h"
#include "encoding/short_string.h"

namespace wolbrin {

inline std::uint8_t getU8(const std::uint8_t* p, std::size_t off) { return p[off]; }
inline void putU8(std::uint8_t* p, std::size_t off, std::uint8_t v) { p[off] = v; }

inline std::uint16_t getU16(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::uint16_t>(p[off] | (p[off + 1] << 8));
}
inline void putU16(std::uint8_t* p, std::size_t off, std::uint16_t v) {
  p[off] = static_cast<std::uint8_t>(v);
  p[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::int16_t getI16(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::int16_t>(getU16(p, off));
}
inline void putI16(std::uint8_t* p, std::size_t off, std::int16_t v) {
  putU16(p, off, static_cast<std::uint16_t>(v));
}
inline std::uint32_t getU32(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::uint32_t>(p[off]) | (static_cast<std::uint32_t>(p[off + 1]) << 8) |
         (static_cast<std::uint32_t>(p[off + 2]) << 16) |
         (static_cast<std::uint32_t>(p[off + 3]) << 24);
}
inline void putU32(std::uint8_t* p, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::int32_t getI32(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::int32_t>(getU32(p, off));
}
inline void putI32(std::uint8_t* p, std::size_t off, std::int32_t v) {
  putU32(p, off, static_cast<std::uint32_t>(v));
}
// Any non-zero byte reads as true; true is written as 1.
inline bool getBool(const std::uint8_t* p, std::size_t off) { return p[off] != 0; }
inline void putBool(std::uint8_t* p, std::size_t off, bool v) { p[off] = v ? 1 : 0; }

inline Real48 getReal(const std::uint8_t* p, std::size_t off) {
  Real48 r;
  std::memcpy(r.bytes.data(), p + off, 6);
  return r;
}
inline void putReal(std::uint8_t* p, std::size_t off, const Real48& r) {
  std::memcpy(p + off, r.bytes.data(), 6);
}

template <std::size_t N>
ShortString<N> getString(const std::uint8_t* p, std::size_t off) {
  ShortString<N> s;
  std::memcpy(s.image.data(), p + off, N + 1);
  return s;
}
template <std::size_t N>
void putString(std::uint8_t* p, std::size_t off, const ShortString<N>& s) {
  std::memcpy(p + off, s.image.data(), N + 1);
}
// Writes only the length byte and the characters; the rest of the field keeps
// whatever it held, as the application's own writer does.
inline void putText(std::uint8_t* p, std::size_t off, std::size_t capacity, std::string_view t) {
  std::size_t n = t.size() < capacity ? t.size() : capacity;
  p[off] = static_cast<std::uint8_t>(n);
  std::memcpy(p + off + 1, t.data(), n);
}
inline std::string_view getText(const std::uint8_t* p, std::size_t off, std::size_t capacity) {
  std::size_t n = p[off] < capacity ? p[off] : capacity;
  return {reinterpret_cast<const char*>(p + off + 1), n};
}

}  // namespace wolbrin
