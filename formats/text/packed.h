// Text packed as UTF-8 in its bit layout for every code point, lone
// surrogates included, so any decoded text packs and unpacks unchanged: a
// quarter of the UTF-32 size for mostly ASCII text. The text formats hold
// big texts and their results this way while the UTF-32 form is not needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw::detail {

void pack_append(std::string& out, std::u32string_view s);
size_t packed_size(std::u32string_view s);
size_t unpacked_size(std::string_view s);
void unpack_append(std::u32string& out, std::string_view s);

// Hands the memory of the many small pieces just freed back to the system
// before one large block is made, so that the two are not held at once.
void release_free_memory();

// Packed text written in blocks, so that it never grows by copying itself;
// each block is let go as soon as it is unpacked.
class PackedOut {
 public:
  void append(std::u32string_view s);
  std::u32string unpack();

 private:
  static constexpr size_t BLOCK_BYTES = 1 << 20;
  std::vector<std::string> blocks_;
};

}  // namespace tw::detail
