// Compressed RTF, the body form of Outlook messages: a 16-byte header and
// either the raw RTF ("MELA") or an LZ77 stream over a 4096-byte ring that
// starts with a fixed RTF preamble ("LZFu").
#pragma once

#include <string>
#include <string_view>

namespace tw::legacy {

// The RTF bytes. Never more output than the header's raw size and what the
// input can encode; a reference back to the write position ends the data.
// Raises "short" for fewer than 16 bytes, "not compressed RTF" for another
// compression type.
std::string lzfu_decompress(std::string_view data);

}  // namespace tw::legacy
