/*
 * Hashes text into 16 bytes and copies them into the two halves of a Digest. Lengths and code
 * points are fed in as they lie in memory, so the values depend on the machine's byte order. The
 * byte version adds no length, so the two functions' digests are not interchangeable.
 */
#include "core/digest.h"

#include <sodium.h>

#include <cstring>

namespace tw {

Digest digest(std::initializer_list<std::u32string_view> parts) {
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, 16);
  for (std::u32string_view p : parts) {
    uint64_t n = p.size();
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&n), sizeof n);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(p.data()), p.size() * sizeof(char32_t));
  }
  unsigned char out[16];
  crypto_generichash_final(&st, out, sizeof out);
  Digest d;
  std::memcpy(&d.a, out, 8);
  std::memcpy(&d.b, out + 8, 8);
  return d;
}

Digest digest_bytes(std::string_view bytes) {
  unsigned char out[16];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  Digest d;
  std::memcpy(&d.a, out, 8);
  std::memcpy(&d.b, out + 8, 8);
  return d;
}

}  // namespace tw
