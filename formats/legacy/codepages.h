// Windows code-page numbers and locale ids as character sets, for the 8-bit
// strings and bodies of Outlook messages, and the decoding that never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::legacy {

// The codec of a Windows code-page number, or none: 1200 (UTF-16) and 20127
// (US-ASCII) say nothing about 8-bit strings; 28591 reads as Windows-1252.
std::optional<std::string> codepage_codec(long long codepage);

// The ANSI codec of a Windows locale id: the full id first, then its primary
// language; none for a locale the tables do not name.
std::optional<std::string> locale_codec(long long lcid);

// The bytes as text in the codec, every byte sequence it does not define
// read as U+FFFD.
std::u32string decode_replacing(std::string_view raw, std::string_view codec);

}  // namespace tw::legacy
