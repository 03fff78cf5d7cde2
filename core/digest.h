// A 128-bit digest of texts (unkeyed BLAKE2b): memos and duplicate checks
// keep it in place of the text itself. Equal digests are taken as equal
// texts; a chance collision is as unlikely as one of the hash itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tw {

struct Digest {
  uint64_t a = 0, b = 0;
  bool operator==(const Digest&) const = default;
};

struct DigestHash {
  size_t operator()(const Digest& d) const { return static_cast<size_t>(d.a); }
};

// The digest of the parts in order; each part's length is hashed with it, so
// ("ab", "c") and ("a", "bc") differ.
Digest digest(std::initializer_list<std::u32string_view> parts);
Digest digest_bytes(std::string_view bytes);

}  // namespace tw
