// PCRE2 wrapper. Patterns are compiled with PCRE2_MATCH_INVALID_UTF so decoded
// text holding a lone surrogate is matched safely without a UTF check per call.
#define PCRE2_CODE_UNIT_WIDTH 32
#include "core/regex.h"

#include <pcre2.h>

#include <atomic>
#include <mutex>
#include <new>

#include "core/text.h"

namespace tw {
namespace {

pcre2_code_32* as_code(void* p) { return static_cast<pcre2_code_32*>(p); }

// Match data and a JIT stack of its own for every thread: allocating them
// per call costs more than a short match. Kept in one thread-local object,
// so a call finds both with one look-up.
//
// The stack is larger than PCRE2's 32 KiB default. Patterns are written so
// that their stack use does not grow with the length of a line or a run;
// this is the margin for the ones that still backtrack over a bounded
// repeat, so a full detection chunk fits. Pages are taken only as the stack
// grows into them.
constexpr size_t JIT_STACK_START = 32 * 1024;
constexpr size_t JIT_STACK_MAX = 4 * 1024 * 1024;

struct MatchScratch {
  pcre2_match_data_32* data = nullptr;
  PCRE2_SIZE* ovector = nullptr;  // data's offsets, which stay where they are
  uint32_t pairs = 0;
  pcre2_match_context_32* context = nullptr;
  pcre2_jit_stack_32* stack = nullptr;
  MatchScratch() {
    context = pcre2_match_context_create_32(nullptr);
    if (!context) throw std::bad_alloc();
    // Without JIT support there is no stack to make, and the interpreter
    // needs none.
    stack = pcre2_jit_stack_create_32(JIT_STACK_START, JIT_STACK_MAX, nullptr);
    if (stack) pcre2_jit_stack_assign_32(context, nullptr, stack);
  }
  ~MatchScratch() {
    if (data) pcre2_match_data_free_32(data);
    if (stack) pcre2_jit_stack_free_32(stack);
    if (context) pcre2_match_context_free_32(context);
  }
  MatchScratch(const MatchScratch&) = delete;
  MatchScratch& operator=(const MatchScratch&) = delete;
  // Match data with room for `want` pairs.
  pcre2_match_data_32* match_data(uint32_t want) {
    if (want > pairs) grow(want);
    return data;
  }
  void grow(uint32_t want) {
    if (data) pcre2_match_data_free_32(data);
    data = nullptr;
    ovector = nullptr;
    pairs = 0;
    const uint32_t size = std::max<uint32_t>(want, 16);
    data = pcre2_match_data_create_32(size, nullptr);
    if (!data) throw std::bad_alloc();
    ovector = pcre2_get_ovector_pointer_32(data);
    pairs = size;
  }
};

// Kept out of line: its message buffer would otherwise widen the frame of
// every match.
[[noreturn, gnu::noinline, gnu::cold]] void throw_match_error(int rc) {
  PCRE2_UCHAR32 buf[256];
  pcre2_get_error_message_32(rc, buf, 256);
  throw RegexError("pattern matching failed: " + to_utf8(std::u32string(reinterpret_cast<const char32_t*>(buf))));
}

void* compile(std::u32string_view pattern, uint32_t options) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code_32* code = pcre2_compile_32(reinterpret_cast<PCRE2_SPTR32>(pattern.data()), pattern.size(),
                                         PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | options, &err,
                                         &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR32 buf[256];
    pcre2_get_error_message_32(err, buf, 256);
    std::u32string msg(reinterpret_cast<const char32_t*>(buf));
    throw std::invalid_argument("bad pattern at " + std::to_string(offset) + ": " + to_utf8(msg) + " in " +
                                to_utf8(pattern));
  }
  pcre2_jit_compile_32(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  return code;
}

}  // namespace

struct Regex::Anchored {
  std::once_flag once;
  void* at = nullptr;     // anchored at the start offset
  void* whole = nullptr;  // anchored at both ends
  ~Anchored() {
    if (at) pcre2_code_free_32(as_code(at));
    if (whole) pcre2_code_free_32(as_code(whole));
  }
};

Regex::Regex(std::u32string_view pattern, uint32_t options)
    : code_(compile(pattern, options)), pattern_(pattern), options_(options), anchored_(std::make_unique<Anchored>()) {
  // Asked once here: short matches run millions of times per text.
  pcre2_pattern_info_32(as_code(code_), PCRE2_INFO_CAPTURECOUNT, &captures_);
  read_openings();
}

void Regex::read_openings() {
  // The engine's own search skips every place these rule out, so a match
  // anchored at such a place cannot exist either.
  pcre2_pattern_info_32(as_code(code_), PCRE2_INFO_MINLENGTH, &min_length_);
  uint32_t type = 0;
  pcre2_pattern_info_32(as_code(code_), PCRE2_INFO_FIRSTCODETYPE, &type);
  auto mark = [this](uint32_t c) { first_units_[c / 64] |= uint64_t{1} << (c % 64); };
  if (type == 1) {
    uint32_t unit = 0;
    pcre2_pattern_info_32(as_code(code_), PCRE2_INFO_FIRSTCODEUNIT, &unit);
    // Whether the unit is compared without case is not told, so an ASCII
    // letter stands for both its cases, and every unit past ASCII (the
    // Kelvin sign is a k, the long s an s) may open a match too.
    if (unit >= 0x80) return;
    mark(unit);
    if ((unit | 0x20) >= U'a' && (unit | 0x20) <= U'z') mark(unit ^ 0x20);
    for (uint32_t c = 0x80; c <= 255; ++c) mark(c);
    first_known_ = true;
    return;
  }
  const uint8_t* bitmap = nullptr;
  pcre2_pattern_info_32(as_code(code_), PCRE2_INFO_FIRSTBITMAP, &bitmap);
  if (!bitmap) return;
  // Bit 255 of the engine's table stands for every unit from 255 on.
  for (uint32_t c = 0; c < 256; ++c)
    if (bitmap[c / 8] >> (c % 8) & 1) mark(c);
  first_known_ = true;
}

Regex::~Regex() {
  if (code_) pcre2_code_free_32(as_code(code_));
}

Regex::Regex(Regex&& other) noexcept
    : code_(other.code_), captures_(other.captures_), first_units_(other.first_units_),
      first_known_(other.first_known_), min_length_(other.min_length_), anchored_at_(other.anchored_at_.load()),
      anchored_whole_(other.anchored_whole_.load()), pattern_(std::move(other.pattern_)), options_(other.options_),
      anchored_(std::move(other.anchored_)) {
  other.code_ = nullptr;
  other.anchored_at_ = nullptr;
  other.anchored_whole_ = nullptr;
}

void* Regex::anchored_code(bool whole) const {
  // std::call_once costs more than a short match, so it is entered only
  // until both variants are built and published beside `code_`.
  std::call_once(anchored_->once, [this] {
    // Without PCRE2_NO_START_OPTIMIZE every anchored try first scans up to
    // thousands of characters ahead for a character the pattern needs
    // somewhere ("." in an amount): a few hundred tries a text at line
    // starts then cost more than the rest of its detection. The openings
    // and least length the scan would also check are asked in may_open_at;
    // no pattern uses the verbs whose results the option can change.
    anchored_->at = compile(pattern_, options_ | PCRE2_ANCHORED | PCRE2_NO_START_OPTIMIZE);
    anchored_->whole = compile(pattern_, options_ | PCRE2_ANCHORED | PCRE2_ENDANCHORED);
    anchored_whole_.store(anchored_->whole, std::memory_order_release);
    anchored_at_.store(anchored_->at, std::memory_order_release);
  });
  return whole ? anchored_->whole : anchored_->at;
}

bool Regex::run(void* code, std::u32string_view text, size_t start, uint32_t options, Match* m) const {
  thread_local MatchScratch scratch;
  const uint32_t groups = captures_;
  pcre2_match_data_32* data = scratch.match_data(groups + 1);
  // A JIT-compiled pattern is run directly, past the interpreter's option
  // checks (invalid UTF is handled by the pattern itself); the interpreter
  // runs it only when the JIT could not compile it.
  int rc = pcre2_jit_match_32(as_code(code), reinterpret_cast<PCRE2_SPTR32>(text.data()), text.size(), start,
                              options, data, scratch.context);
  if (rc == PCRE2_ERROR_JIT_BADOPTION)
    rc = pcre2_match_32(as_code(code), reinterpret_cast<PCRE2_SPTR32>(text.data()), text.size(), start, options,
                        data, scratch.context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw_match_error(rc);
  if (!m) return true;
  const PCRE2_SIZE* ov = scratch.ovector;
  MatchGroups::value_type* out = m->groups.resize_for_overwrite(groups + 1);
  // Groups past the highest one set (rc - 1) are unset.
  const uint32_t set = std::min(groups + 1, static_cast<uint32_t>(rc));
  uint32_t g = 0;
  for (; g < set; ++g)
    out[g] = ov[2 * g] != PCRE2_UNSET ? MatchGroups::value_type{ov[2 * g], ov[2 * g + 1]}
                                      : MatchGroups::value_type{Match::npos, Match::npos};
  for (; g <= groups; ++g) out[g] = {Match::npos, Match::npos};
  return true;
}

bool Regex::search(std::u32string_view text, size_t start, Match& m) const {
  if (start > text.size()) return false;
  return run(code_, text, start, 0, &m);
}

bool Regex::contains(std::u32string_view text) const { return run(code_, text, 0, 0, nullptr); }

bool Regex::full_match(std::u32string_view text, Match* m) const {
  // PCRE2_ENDANCHORED with ANCHORED makes the whole text the match without
  // editing the pattern (so alternations need no extra group).
  if (!may_open_at(text, 0)) return false;
  return run(anchored_whole(), text, 0, 0, m);
}

bool Regex::match_at(std::u32string_view text, size_t start, Match* m) const {
  if (start > text.size() || !may_open_at(text, start)) return false;
  return run(anchored_at(), text, start, 0, m);
}

std::vector<Match> Regex::find_all(std::u32string_view text) const {
  std::vector<Match> out;
  size_t pos = 0;
  Match m;
  while (pos <= text.size() && run(code_, text, pos, 0, &m)) {
    pos = m.end() > m.start() ? m.end() : m.end() + 1;
    // Room for a few at the first match: growing one by one copies them again each time.
    if (out.empty()) out.reserve(4);
    out.push_back(std::move(m));
  }
  return out;
}

int Regex::group_number(std::u32string_view name) const {
  std::u32string n(name);
  return pcre2_substring_number_from_name_32(as_code(code_), reinterpret_cast<PCRE2_SPTR32>(n.c_str()));
}

std::u32string Regex::escape(std::u32string_view literal) {
  std::u32string out;
  for (char32_t c : literal) {
    if (c < 0x80 && !((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' ||
                      c == U' ')) {
      if (c == U'\n') { out += U"\\n"; continue; }
      out += U'\\';
    }
    out += c;
  }
  return out;
}

}  // namespace tw
