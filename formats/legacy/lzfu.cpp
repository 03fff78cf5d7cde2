// Compressed RTF decoding: the header, the stored form and the ring-buffer
// decompressor. Sizes in the header only bound the output, never allocate it.
#include "formats/legacy/lzfu.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/errors.h"

namespace tw::legacy {
namespace {

// The text every compressed stream's dictionary starts with.
constexpr std::string_view PRELOAD =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript \\fdecor MS Sans "
    "SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(PRELOAD.size() == 207);

constexpr uint32_t STORED = 0x414C454D;      // "MELA"
constexpr uint32_t COMPRESSED = 0x75465A4C;  // "LZFu"
constexpr size_t RING = 4096;
// One control byte and eight references of two bytes expand to at most 8 x 17 bytes.
constexpr size_t MAX_EXPANSION = 16;

uint32_t le32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(s[at + k]);
  return v;
}

}  // namespace

std::string lzfu_decompress(std::string_view data) {
  if (data.size() < 16) throw Error("short");
  const uint64_t raw_size = le32(data, 4);
  const uint32_t type = le32(data, 8);
  std::string_view in = data.substr(16);
  if (type == STORED) return std::string(in.substr(0, std::min<uint64_t>(raw_size, in.size())));
  if (type != COMPRESSED) throw Error("not compressed RTF");

  std::array<char, RING> ring{};
  std::copy(PRELOAD.begin(), PRELOAD.end(), ring.begin());
  size_t write = PRELOAD.size();
  std::string out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(raw_size, in.size() * MAX_EXPANSION)));
  size_t i = 0;
  while (i < in.size() && out.size() < raw_size) {
    const uint8_t control = static_cast<uint8_t>(in[i++]);
    for (int bit = 0; bit < 8 && i < in.size() && out.size() < raw_size; ++bit) {
      if (!(control & (1u << bit))) {
        out += in[i];
        ring[write] = in[i++];
        write = (write + 1) % RING;
        continue;
      }
      if (i + 1 >= in.size()) return out;
      const unsigned ref = (static_cast<uint8_t>(in[i]) << 8) | static_cast<uint8_t>(in[i + 1]);
      i += 2;
      size_t offset = ref >> 4;
      if (offset == write) return out;
      const size_t length = (ref & 0xF) + 2;
      for (size_t k = 0; k < length && out.size() < raw_size; ++k) {
        char c = ring[(offset + k) % RING];
        out += c;
        ring[write] = c;
        write = (write + 1) % RING;
      }
    }
  }
  return out;
}

}  // namespace tw::legacy
