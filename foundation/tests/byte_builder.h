#pragma once
// Little-endian bytes built by hand, for stored records worked out in tests. A format's
// own fields are added by deriving, with the derived type as `Self`, so every builder
// chains.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testutil {

template <class Self>
struct LittleEndianBuilder {
  std::vector<uint8_t> b;
  Self& U8(uint8_t v) {
    b.push_back(v);
    return self();
  }
  Self& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
  Self& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
  Self& F(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return U32(u);
  }
  Self& Text(const char* s) {
    b.insert(b.end(), s, s + std::strlen(s));
    return self();
  }
  Self& Raw(const std::vector<uint8_t>& r) {
    b.insert(b.end(), r.begin(), r.end());
    return self();
  }
  // Two hex digits a byte.
  Self& Hex(const char* s) {
    for (; s[0] && s[1]; s += 2) U8(uint8_t(std::stoi(std::string(s, 2), nullptr, 16)));
    return self();
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

struct Bytes : LittleEndianBuilder<Bytes> {};

}  // namespace testutil
