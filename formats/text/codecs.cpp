// Strict codecs over ICU converters, with canonical names in the codec
// library's spelling and the undefined bytes of the Windows pages enforced
// (ICU reads those as C1 controls; the published tables leave them undefined).
#include "formats/text/codecs.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tw {
namespace {

// The strings are literals or point into ICU's static data, so a Page can be copied freely and
// outlive the call that made it. An empty icu string, not the name, is what sends decode_codec and
// encode_codec to the built-in UTF-8 functions.
struct Page {
  const char* name;     // canonical name
  const char* icu;      // ICU converter name; empty for our own UTF-8
  const char* aliases;  // space-separated, in normalised spelling
  // Read as a C string, so its end is the first zero byte and byte 0x00 cannot be listed. An empty
  // string means that no byte is refused beyond what the converter itself refuses.
  const char* undefined;  // bytes the published table leaves undefined
};

// Canonical names and aliases follow the usual codec-library spelling, so a
// name that reaches the report reads the way users of such tools know it.
const Page PAGES[] = {
    {"utf-8", "", "utf8 utf_8 u8 utf cp65001", ""},
    {"utf-16-le", "UTF-16LE", "utf_16le utf_16_le unicodelittleunmarked", ""},
    {"utf-16-be", "UTF-16BE", "utf_16be utf_16_be unicodebigunmarked", ""},
    {"utf-32-le", "UTF-32LE", "utf_32le utf_32_le", ""},
    {"utf-32-be", "UTF-32BE", "utf_32be utf_32_be", ""},
    {"utf-16", "UTF-16", "utf16 utf_16 u16", ""},
    {"utf-32", "UTF-32", "utf32 utf_32 u32", ""},
    {"utf-7", "UTF-7", "utf7 utf_7 u7 unicode_1_1_utf_7", ""},
    {"ascii", "US-ASCII",
     "646 ansi_x3.4_1968 ansi_x3_4_1968 ansi_x3.4_1986 cp367 csascii ibm367 iso646_us iso_646.irv_1991 iso_ir_6 us "
     "us_ascii",
     ""},
    {"iso8859-1", "ISO-8859-1",
     "latin latin1 latin_1 l1 iso_8859_1 iso8859_1 8859 cp819 iso_ir_100 csisolatin1 ibm819 iso_8859_1_1987", ""},
    {"iso8859-2", "ISO-8859-2", "latin2 latin_2 l2 iso_8859_2 iso8859_2 csisolatin2 iso_ir_101", ""},
    {"iso8859-3", "ISO-8859-3", "latin3 latin_3 l3 iso_8859_3 iso8859_3", ""},
    {"iso8859-4", "ISO-8859-4", "latin4 latin_4 l4 iso_8859_4 iso8859_4", ""},
    {"iso8859-5", "ISO-8859-5", "cyrillic iso_8859_5 iso8859_5 csisolatincyrillic", ""},
    {"iso8859-6", "ISO-8859-6", "arabic iso_8859_6 iso8859_6 asmo_708", ""},
    {"iso8859-7", "ISO-8859-7", "greek greek8 iso_8859_7 iso8859_7 elot_928", ""},
    {"iso8859-8", "ISO-8859-8", "hebrew iso_8859_8 iso8859_8", ""},
    {"iso8859-9", "ISO-8859-9", "latin5 latin_5 l5 iso_8859_9 iso8859_9", ""},
    {"iso8859-10", "ISO-8859-10", "latin6 latin_6 l6 iso_8859_10 iso8859_10", ""},
    {"iso8859-11", "ISO-8859-11", "thai iso_8859_11 iso8859_11", ""},
    {"iso8859-13", "ISO-8859-13", "latin7 latin_7 l7 iso_8859_13 iso8859_13", ""},
    {"iso8859-14", "ISO-8859-14", "latin8 latin_8 l8 iso_8859_14 iso8859_14", ""},
    {"iso8859-15", "ISO-8859-15", "latin9 latin_9 l9 iso_8859_15 iso8859_15", ""},
    {"iso8859-16", "ISO-8859-16", "latin10 latin_10 l10 iso_8859_16 iso8859_16", ""},
    {"cp1250", "windows-1250", "windows_1250 1250", "\x81\x83\x88\x90\x98"},
    {"cp1251", "windows-1251", "windows_1251 1251", "\x98"},
    {"cp1252", "windows-1252", "windows_1252 1252", "\x81\x8D\x8F\x90\x9D"},
    {"cp1253", "windows-1253", "windows_1253 1253",
     "\x81\x88\x8A\x8C\x8D\x8E\x8F\x90\x98\x9A\x9C\x9D\x9E\x9F\xAA\xD2\xFF"},
    {"cp1254", "windows-1254", "windows_1254 1254", "\x81\x8D\x8E\x8F\x90\x9D\x9E"},
    {"cp1255", "windows-1255", "windows_1255 1255",
     "\x81\x8A\x8C\x8D\x8E\x8F\x90\x9A\x9C\x9D\x9E\x9F\xCA\xD9\xDA\xDB\xDC\xDD\xDE\xDF\xFB\xFC\xFF"},
    {"cp1256", "windows-1256", "windows_1256 1256", ""},
    {"cp1257", "windows-1257", "windows_1257 1257", "\x81\x83\x88\x8A\x8C\x90\x98\x9A\x9C\x9F\xA1\xA5"},
    {"cp1258", "windows-1258", "windows_1258 1258", "\x81\x8A\x8D\x8E\x8F\x90\x9A\x9D\x9E"},
    {"cp874", "windows-874", "874",
     "\x81\x82\x83\x84\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F\xDB\xDC\xDD\xDE"
     "\xFC\xFD\xFE\xFF"},
    {"mac-roman", "macintosh", "macroman macintosh mac_roman", ""},
    {"mac-cyrillic", "x-mac-cyrillic", "maccyrillic mac_cyrillic", ""},
    {"mac-latin2", "x-mac-centraleurroman", "maclatin2 maccentraleurope mac_centeuro mac_latin2", ""},
    {"mac-greek", "x-mac-greek", "macgreek mac_greek", ""},
    {"mac-turkish", "x-mac-turkish", "macturkish mac_turkish", ""},
    {"mac-iceland", "x-mac-iceland", "maciceland mac_iceland", ""},
    {"mac-croatian", "x-mac-croatian", "mac_croatian", ""},
    {"mac-romanian", "x-mac-romanian", "mac_romanian", ""},
    {"koi8-r", "KOI8-R", "koi8_r cskoi8r", ""},
    {"koi8-u", "KOI8-U", "koi8_u", ""},
    {"cp437", "ibm-437", "437 ibm437 cspc8codepage437", ""},
    {"cp850", "ibm-850", "850 ibm850 cspc850multilingual", ""},
    {"cp866", "ibm-866", "866 ibm866 csibm866", ""},
    {"gb2312", "GB2312", "gb2312_1980 gb2312_80 chinese csiso58gb231280 euc_cn euccn eucgb2312_cn iso_ir_58", ""},
    {"gbk", "GBK", "936 cp936 ms936", ""},
    {"gb18030", "GB18030", "gb18030_2000", ""},
    {"shift_jis", "Shift_JIS", "sjis shiftjis s_jis csshiftjis", ""},
    {"cp932", "windows-31j", "932 ms932 mskanji ms_kanji windows_31j", ""},
    {"euc_jp", "EUC-JP", "eucjp ujis u_jis", ""},
    {"big5", "Big5", "big5_tw csbig5", ""},
    {"cp950", "windows-950-2000", "950 ms950 windows_950 x_windows_950", ""},
    {"big5hkscs", "Big5-HKSCS", "big5_hkscs hkscs", ""},
    {"euc_kr", "EUC-KR", "euckr korean ksc5601 ks_c_5601 ks_c_5601_1987 ksx1001 ks_x_1001", ""},
    {"cp949", "windows-949", "949 ms949 uhc", ""},
};

// Lower case, with blanks and hyphens spelled as underscores.
std::string normalise(std::string_view label) {
  // Table keys and looked-up labels both pass through here, so they meet in one spelling: "ISO
  // 8859-1" becomes "iso_8859_1", an alias of iso8859-1. Only ASCII capitals are lowered,
  // independent of locale, and repeated separators are not merged.
  std::string out;
  for (char c : label) {
    if (c == '-' || c == ' ') c = '_';
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return out;
}

// Both maps hold pointers into PAGES, which lives as long as the program, so the pointers stay
// valid.
struct Tables {
  std::unordered_map<std::string, const Page*> by_label;
  std::unordered_map<std::string, const Page*> by_icu_name;  // ICU's own name of an opened converter
};

// Built on the first call and only read afterwards. The initialisation of a function-local static
// is thread-safe, so readers need no lock.
const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    for (const Page& p : PAGES) {
      // emplace leaves an existing key alone, so a label repeated within a row is harmless and one
      // shared by two rows belongs to the earlier row. The order of PAGES therefore matters.
      t.by_label.emplace(normalise(p.name), &p);
      std::string_view rest = p.aliases;
      while (!rest.empty()) {
        size_t sp = rest.find(' ');
        t.by_label.emplace(normalise(rest.substr(0, sp)), &p);
        // At the last alias sp is npos: the substr above has taken all that was left, and the
        // empty view ends the loop.
        rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
      }
      // Opening the converter yields ICU's own name for it, which lets icu_known map a label
      // missing from our aliases back to our row. A page this ICU build lacks is passed over here
      // but keeps its labels, so it is still recognised and fails only when text is converted.
      if (*p.icu) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* c = ucnv_open(p.icu, &err);
        if (U_SUCCESS(err)) {
          t.by_icu_name.emplace(ucnv_getName(c, &err), &p);
          ucnv_close(c);
        }
      }
    }
    return t;
  }();
  return t;
}

// Returns null for a label outside the table; ICU is not asked here, that is left to icu_known and
// resolve.
const Page* find_page(std::string_view label) {
  const Tables& t = tables();
  auto it = t.by_label.find(normalise(label));
  return it == t.by_label.end() ? nullptr : it->second;
}

// Owns one ICU converter and closes it on leaving scope. When the name cannot be opened c is null,
// and callers must test it before use.
struct Converter {
  UConverter* c = nullptr;
  explicit Converter(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    c = ucnv_open(name, &err);
    if (U_FAILURE(err)) {
      c = nullptr;
      return;
    }
    // ICU by default replaces what it cannot convert with a substitute character. The stop
    // callbacks turn that into an error in both directions, which the callers report as no result.
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }
  ~Converter() {
    if (c) ucnv_close(c);
  }
  // A copy would close the same handle twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
};

// ICU's name for a label it knows, when it is none of our pages: the page is
// then named by its IANA name (else ICU's), lower-cased.
std::optional<std::string> icu_known(std::string_view label) {
  if (label.empty()) return std::nullopt;  // ICU would open the platform default
  std::string l(label);
  Converter conv(l.c_str());
  if (!conv.c) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  const char* name = ucnv_getName(conv.c, &err);
  // Our own row comes first, so a label that only ICU knows still gets our canonical spelling when
  // it leads to a converter of ours.
  const Tables& t = tables();
  if (auto it = t.by_icu_name.find(name); it != t.by_icu_name.end()) return std::string(it->second->name);
  err = U_ZERO_ERROR;
  const char* iana = ucnv_getStandardName(name, "IANA", &err);
  // normalise turns hyphens into underscores and the next line turns every underscore into a
  // hyphen, so underscores in the IANA name are lost as well.
  std::string out = normalise(iana && U_SUCCESS(err) ? iana : name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The page of a codec name; a page ICU knows outside our table is read with
// ICU's converter as it stands (the name points into ICU's static alias data).
std::optional<Page> resolve(std::string_view codec) {
  // Looks in three places in turn: our table by label, our table by the name icu_known gives, then
  // ICU alone. The table must win, since only its rows carry the undefined bytes and the name that
  // has_undefined tests.
  if (const Page* p = find_page(codec)) return *p;
  auto name = icu_known(codec);
  if (!name) return std::nullopt;
  if (const Page* p = find_page(*name)) return *p;
  std::string label(codec);
  UErrorCode err = U_ZERO_ERROR;
  const char* icu = ucnv_getAlias(label.c_str(), 0, &err);
  if (U_FAILURE(err) || !icu) return std::nullopt;
  // The empty name and undefined list make has_undefined answer false, so ICU's converter alone
  // decides what such a page accepts.
  return Page{"", icu, "", ""};
}

// Shift_JIS as its published table (JIS X 0208) defines it: ICU's converter
// also reads the Windows extensions (NEC row 13, the IBM rows, user-defined
// areas), which belong to cp932. Rows 9 to 15 (lead 0x85 to 0x88 before
// 0x889F) and leads from 0xEB on are undefined here.
bool outside_jis0208(std::string_view bytes) {
  // Walks the bytes as characters, one or two at a time, because a trail byte may have the same
  // value as a lead byte. For example 0x88 0x9E is outside and gives true, while 0x88 0x9F is
  // accepted and both bytes are stepped over.
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0, n = bytes.size(); i < n; ++i) {
    unsigned char b = s[i];
    // ASCII and the half-width katakana at 0xA1 to 0xDF stand alone; anything else is taken as a
    // lead byte with a trail.
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
    if (i + 1 >= n) return false;  // the converter reports the cut-off byte
    unsigned char t = s[i + 1];
    if ((b >= 0x85 && b <= 0x87) || (b == 0x88 && t < 0x9F) || b >= 0xEB) return true;
    // Together with the loop's own step this skips the trail byte, which would otherwise be tested
    // as a lead.
    ++i;
  }
  return false;
}

// Used on the input when decoding and on the output when encoding, so both directions refuse the
// same bytes. The list is matched byte by byte without regard to character boundaries, so it suits
// only single-byte pages; Shift_JIS has its own walk for that reason.
bool has_undefined(std::string_view bytes, const Page& p) {
  if (std::string_view(p.name) == "shift_jis" && outside_jis0208(bytes)) return true;
  if (!*p.undefined) return false;
  bool bad[256] = {};
  // The cast is needed because char may be signed, and a byte such as 0x98 would then index before
  // the array.
  for (const char* u = p.undefined; *u; ++u) bad[static_cast<unsigned char>(*u)] = true;
  for (char c : bytes)
    if (bad[static_cast<unsigned char>(c)]) return true;
  return false;
}

// Two passes, one to count the bytes and one to write them. U+20AC counts three and is written as
// 0xE2 0x82 0xAC. One invalid code point gives no result at all, not a partial string.
std::optional<std::string> encode_utf8_strict(std::u32string_view text) {
  // Sized exactly first, so that a large text is not over-allocated fourfold.
  size_t size = 0;
  // Surrogates count as three bytes and values above 0x10FFFF as four, so the buffer is large
  // enough up to the point where the second pass refuses them.
  for (char32_t c : text) size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  std::string out(size, '\0');
  char* o = out.data();
  for (char32_t c : text) {
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Surrogates are not characters in UTF-8, and decode_utf8_strict would refuse their bytes.
      if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// A single-byte page as two tables, built once from the converter: what each
// byte reads as (or nothing), and the byte each such character writes as.
// Reading and writing a large file then costs a table look-up per byte, with
// exactly the converter's strict answers.
struct SingleByte {
  std::array<char32_t, 256> read{};
  // Needed beside read because U+0000 is a real reading of a byte and cannot also mean
  // "undefined".
  std::array<bool, 256> defined{};
  std::unordered_map<char32_t, unsigned char> write;
};

// Gives null for a page that is not single-byte or that ICU cannot open; callers then go on to the
// general converter path. The lock is held while a table is built, so threads do not build it
// twice, and the finished table is const and can be read without the lock.
std::shared_ptr<const SingleByte> single_byte_table(const Page& p) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::shared_ptr<const SingleByte>> cache;  // one per page at most
  std::lock_guard<std::mutex> lock(mu);
  // The key is the converter name alone, while the undefined bytes are built into the table. Rows
  // that share an icu name must therefore share their undefined list too.
  auto it = cache.find(p.icu);
  if (it != cache.end()) return it->second;
  std::shared_ptr<SingleByte> t;
  Converter conv(p.icu);
  if (conv.c && ucnv_getType(conv.c) == UCNV_SBCS && ucnv_getMaxCharSize(conv.c) == 1) {
    t = std::make_shared<SingleByte>();
    bool bad[256] = {};
    for (const char* u = p.undefined; *u; ++u) bad[static_cast<unsigned char>(*u)] = true;
    for (int b = 0; b < 256; ++b) {
      // Skipped before ICU is asked, since ICU would read such a byte as a C1 control; in cp1252
      // byte 0x81 thus stays undefined.
      if (bad[b]) continue;
      char in = static_cast<char>(b);
      UChar u[4];
      UErrorCode err = U_ZERO_ERROR;
      ucnv_reset(conv.c);
      int32_t n = ucnv_toUChars(conv.c, u, 4, &in, 1, &err);
      // A byte counts as defined only if it gives exactly one UTF-16 unit that is not a surrogate,
      // which is what allows one char32_t per byte.
      if (U_FAILURE(err) || n != 1 || (u[0] >= 0xD800 && u[0] <= 0xDFFF)) continue;
      t->read[b] = u[0];
      t->defined[b] = true;
    }
    for (int b = 0; b < 256; ++b) {
      // When two bytes read as the same character, the converter's answer picks the byte to write,
      // not the order of this loop. Characters that no defined byte reads as never enter the map,
      // so encoding refuses them.
      if (!t->defined[b] || t->write.count(t->read[b])) continue;
      UChar u = static_cast<UChar>(t->read[b]);
      char out[4];
      UErrorCode err = U_ZERO_ERROR;
      ucnv_reset(conv.c);
      int32_t n = ucnv_fromUChars(conv.c, out, 4, &u, 1, &err);
      if (U_SUCCESS(err) && n == 1 && !bad[static_cast<unsigned char>(out[0])])
        t->write.emplace(t->read[b], static_cast<unsigned char>(out[0]));
    }
  }
  // A null result is cached as well, so a multi-byte page is examined only once.
  cache.emplace(p.icu, t);
  return t;
}

}  // namespace

// Our table answers first, so "latin1" gives "iso8859-1"; no result means that neither the table
// nor ICU knows the label.
std::optional<std::string> known_codec(std::string_view label) {
  if (const Page* p = find_page(label)) return std::string(p->name);
  return icu_known(label);
}

// Each character takes at least one byte, so one slot per input byte is enough and the tail is cut
// at the end. A byte order mark is kept as U+FEFF.
std::optional<std::u32string> decode_utf8_strict(std::string_view raw) {
  std::u32string out(raw.size(), U'\0');
  char32_t* o = out.data();
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  size_t n = raw.size(), i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      *o++ = b;
      ++i;
      continue;
    }
    size_t need;
    char32_t c;
    // Bounds for the second byte only. Some lead bytes narrow them, and that single test shuts out
    // overlong forms, surrogates and values above 0x10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the refusal below, as
    // do stray continuation bytes and leads from 0xF5 on.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, c = b & 0x0F;
      // 0xE0 0x80 0x80 would spell U+0000 in three bytes; the first value that needs three,
      // U+0800, is 0xE0 0xA0 0x80.
      if (b == 0xE0) lo = 0xA0;
      // 0xED 0xA0 0x80 would be U+D800, the first surrogate.
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      // 0xF4 0x8F 0xBF 0xBF is U+10FFFF, the last code point.
      if (b == 0xF4) hi = 0x8F;
    } else {
      return std::nullopt;
    }
    // Must come before the reads below: a sequence cut off by the end of the input is refused, not
    // read past the end.
    if (i + need >= n) return std::nullopt;
    if (s[i + 1] < lo || s[i + 1] > hi) return std::nullopt;
    for (size_t k = 1; k <= need; ++k) {
      if (k > 1 && (s[i + k] < 0x80 || s[i + k] > 0xBF)) return std::nullopt;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    *o++ = c;
    i += need + 1;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// Pure ASCII is answered without allocating. The first byte from 0x80 on hands the whole input to
// the decoder, so both functions agree on what is valid.
bool valid_utf8(std::string_view raw) {
  for (unsigned char c : raw)
    if (c >= 0x80) return decode_utf8_strict(raw).has_value();
  return true;
}

std::optional<std::u32string> decode_codec(std::string_view raw, std::string_view codec) {
  std::optional<Page> p = resolve(codec);
  if (!p) return std::nullopt;
  if (!*p->icu) return decode_utf8_strict(raw);
  // Must precede the converter path, where ICU would accept these bytes.
  if (has_undefined(raw, *p)) return std::nullopt;
  if (auto sb = single_byte_table(*p)) {
    std::u32string out(raw.size(), U'\0');
    for (size_t i = 0; i < raw.size(); ++i) {
      auto b = static_cast<unsigned char>(raw[i]);
      if (!sb->defined[b]) return std::nullopt;
      out[i] = sb->read[b];
    }
    return out;
  }
  Converter conv(p->icu);
  if (!conv.c) return std::nullopt;
  std::vector<UChar> buf(raw.size() + 16);  // no page gives more UTF-16 units than bytes
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = ucnv_toUChars(conv.c, buf.data(), static_cast<int32_t>(buf.size()), raw.data(),
                              static_cast<int32_t>(raw.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow ICU still returns the full length needed, so one retry is enough; the extra unit
    // leaves room for the terminator.
    buf.resize(len + 1);
    err = U_ZERO_ERROR;
    ucnv_reset(conv.c);
    len = ucnv_toUChars(conv.c, buf.data(), static_cast<int32_t>(buf.size()), raw.data(),
                        static_cast<int32_t>(raw.size()), &err);
  }
  if (U_FAILURE(err)) return std::nullopt;
  std::u32string out;
  out.reserve(len);
  for (int32_t i = 0; i < len; ++i) {
    char32_t c = buf[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && buf[i + 1] >= 0xDC00 && buf[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (buf[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner fails the whole decode, so the result holds only
      // characters that the encoders accept.
      return std::nullopt;
    }
    out += c;
  }
  return out;
}

// Takes the same route as decode_codec: built-in UTF-8, then the byte table, then ICU. One
// character the page cannot hold gives no result for the whole text.
std::optional<std::string> encode_codec(std::u32string_view text, std::string_view codec) {
  std::optional<Page> p = resolve(codec);
  if (!p) return std::nullopt;
  if (!*p->icu) return encode_utf8_strict(text);
  if (auto sb = single_byte_table(*p)) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      // Spares the hash look-up for ASCII. The read test is needed because a page reached through
      // ICU may place other characters on the bytes below 0x80.
      if (c < 0x80 && sb->defined[c] && sb->read[c] == c) {
        out[i] = static_cast<char>(c);
        continue;
      }
      auto it = sb->write.find(c);
      if (it == sb->write.end()) return std::nullopt;
      out[i] = static_cast<char>(it->second);
    }
    return out;
  }
  std::vector<UChar> u16;
  u16.reserve(text.size());
  for (char32_t c : text) {
    // Tested before the split into UTF-16, where two separate surrogates in the text would
    // otherwise merge into one valid pair.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    if (c >= 0x10000) {
      u16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
      u16.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      u16.push_back(static_cast<UChar>(c));
    }
  }
  Converter conv(p->icu);
  if (!conv.c) return std::nullopt;
  // Room for the longest form of each unit, with a reserve for extra bytes such as the byte order
  // mark of UTF-16. The string is cut to the real length after the conversion.
  std::string out(u16.size() * static_cast<size_t>(ucnv_getMaxCharSize(conv.c)) + 16, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = ucnv_fromUChars(conv.c, out.data(), static_cast<int32_t>(out.size()), u16.data(),
                                static_cast<int32_t>(u16.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(len + 1, '\0');
    err = U_ZERO_ERROR;
    ucnv_reset(conv.c);
    len = ucnv_fromUChars(conv.c, out.data(), static_cast<int32_t>(out.size()), u16.data(),
                          static_cast<int32_t>(u16.size()), &err);
  }
  if (U_FAILURE(err)) return std::nullopt;
  out.resize(len);
  // ICU can write bytes that our page leaves undefined. U+2460 in Shift_JIS comes out as 0x87
  // 0x40, a Windows extension, and is refused here.
  if (has_undefined(out, *p)) return std::nullopt;
  return out;
}

// Slot i belongs to first + i, and an empty string means that the character has no encoding. An
// unknown codec or UTF-8 gives the full number of empty slots, and last below first gives an empty
// vector.
std::vector<std::string> encode_each(std::string_view codec, char32_t first, char32_t last) {
  std::vector<std::string> out(last >= first ? last - first + 1 : 0);
  std::optional<Page> p = resolve(codec);
  if (!p || !*p->icu) return out;
  Converter conv(p->icu);
  if (!conv.c) return out;
  for (char32_t c = first; c <= last; ++c) {
    // The slot stays empty instead of being dropped, so later indexes still line up.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar u[2];
    int32_t n = 1;
    if (c >= 0x10000) {
      u[0] = static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10));
      u[1] = static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
      n = 2;
    } else {
      u[0] = static_cast<UChar>(c);
    }
    char buf[16];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(conv.c);
    int32_t len = ucnv_fromUChars(conv.c, buf, sizeof buf, u, n, &err);
    if (U_SUCCESS(err) && len > 0) out[c - first].assign(buf, len);
  }
  return out;
}

// Resolves the codec afresh for each character; for a whole range encode_each opens the converter
// just once.
bool fits_codec(char32_t c, std::string_view codec) {
  return encode_codec(std::u32string_view(&c, 1), codec).has_value();
}

}  // namespace tw
