// RTF redacted in place. The file is cut into tokens; the text of every group
// is collected into channels that know, for each character, the token (and
// the place inside it) it came from; the per-file context plans each text;
// and only the tokens that carry replaced characters are rewritten. Every
// other byte stays as it was, so a file with nothing to replace comes back
// byte for byte. Pictures are kept (the file is then reported as not
// checked); embedded objects and data stores are checked, rewritten, replaced
// by their picture or removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/contract/file_stats.h"
#include "formats/legacy/context.h"

namespace tw::legacy {

// Text first: a token made fresh is zero bytes throughout.
enum class TokenKind : uint8_t { text, open, close, word, bin, hex, symbol, newline };

// One token: where its raw bytes lie in the source, and for control words its
// name and parameter. A document holds about one token per four bytes, so a
// token is packed into 32 bytes: the tokens of a large file are most of the
// memory its reading touches.
struct Token {
  size_t start = 0;
  // The first letter of a control word's name, the character of a symbol.
  const char* name_at = nullptr;
  long long value = 0;  // the parameter, when `has_param`
  TokenKind kind : 8 = TokenKind::text;
  // A token is never longer than its source, which lies whole in memory.
  uint64_t size : 40 = 0;
  uint64_t name_size : 6 = 0;  // a name has at most 32 letters
  uint64_t data_offset : 6 = 0;  // where a \bin's data begins, from `start`
  uint64_t has_param : 1 = 0;

  // Letters of a control word, the character of a symbol; empty otherwise.
  std::string_view name() const { return {name_at, static_cast<size_t>(name_size)}; }
  std::optional<long long> param() const { return has_param ? std::optional<long long>(value) : std::nullopt; }
  // The data bytes a \bin swallows, inside the token's raw bytes.
  size_t data_start() const { return start + data_offset; }
};
static_assert(sizeof(Token) == 32);

// Groups may nest this deep; deeper fails as damaged.
inline constexpr size_t MAX_GROUP_DEPTH = 3000;

// The tokens of RTF source read as Latin-1; joining their raw bytes gives
// the source back.
std::vector<Token> rtf_tokenize(std::string_view s);

// The source with whole tokens given new bytes (by token index; empty bytes
// leave the token out), joined as a redacted copy is: a blank goes where an
// edited neighbour would run into a control word. The source itself when
// nothing is given.
std::string rtf_rejoin(std::string_view src, const std::vector<Token>& toks,
                       const std::vector<std::pair<size_t, std::string>>& replaced);

// RTF source for new text: "\u" escapes with `uc` fallback question marks.
std::string rtf_encode(std::u32string_view text, int uc);

// Whether `prev` ends in a control word without delimiter that would absorb
// `next` as part of its name or parameter.
bool rtf_swallows(std::string_view prev, char next);

// One reading of an RTF document through the context: the redacted bytes
// (the input itself when nothing changed). Raises "not an RTF document".
std::string rtf_redact(std::string_view data, Context& ctx);

// Redacts `src` into `dst` in two passes (the first only learns).
FileStats process_rtf(const std::filesystem::path& src, const std::filesystem::path& dst, Context& ctx);

// The readable text of an RTF document, one segment per line.
std::u32string rtf_plain_text(std::string_view data);

// The word tables every reader of RTF text shares: destinations whose text is
// never shown, control words and symbols that stand for one character, the
// code page of a font character set (0 when the document's page applies) and
// the codec of a Windows code page (Windows-1252 for one the platform lacks).
bool rtf_skipped_destination(std::string_view word);
std::optional<char32_t> rtf_word_char(std::string_view word);
std::optional<char32_t> rtf_symbol_char(std::string_view symbol);
long long rtf_charset_codepage(long long charset);
std::string rtf_codepage_codec(long long codepage);

}  // namespace tw::legacy
