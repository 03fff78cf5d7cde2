// The split reading of very large tables and JSON lines exports: planning in
// one streaming pass, blocks as tasks of the run's pool, the join and its sweep.
#include "formats/text/table_split.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/digest.h"
#include "core/text.h"
#include "formats/contract/files.h"
#include "formats/contract/liveness.h"
#include "formats/text/csv.h"
#include "formats/text/json.h"

namespace fs = std::filesystem;

namespace tw {
namespace detail {
namespace {

constexpr size_t SCAN_CHUNK = 1 << 20;
constexpr size_t HEADER_TEST_ROWS = 25;
constexpr size_t DELIM_SAMPLE_ROWS = 50;
constexpr uint64_t ARRAY_EDGE_BYTES = 4096;

// Streaming strict UTF-8: no overlong forms, no surrogates, nothing past
// U+10FFFF, no NUL.
class Utf8Check {
 public:
  bool take(unsigned char b) {
    if (need_ == 0) {
      if (b == 0) return false;
      if (b < 0x80) return true;
      if (b >= 0xC2 && b <= 0xDF) return need_ = 1, lo_ = 0x80, hi_ = 0xBF, true;
      if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        lo_ = b == 0xE0 ? 0xA0 : 0x80;
        hi_ = b == 0xED ? 0x9F : 0xBF;
        return true;
      }
      if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        lo_ = b == 0xF0 ? 0x90 : 0x80;
        hi_ = b == 0xF4 ? 0x8F : 0xBF;
        return true;
      }
      return false;
    }
    if (b < lo_ || b > hi_) return false;
    --need_;
    lo_ = 0x80;
    hi_ = 0xBF;
    return true;
  }
  bool complete() const { return need_ == 0; }

 private:
  int need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
};

std::string read_range(std::ifstream& in, uint64_t from, uint64_t to) {
  std::string bytes(static_cast<size_t>(to - from), '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(from));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<uint64_t>(in.gcount()) != to - from) throw std::runtime_error("table changed while read");
  return bytes;
}

// Record j of the scan: the header is record 0, ending at ends[0].
std::pair<uint64_t, uint64_t> record_range(const RecordScan& scan, size_t j) {
  uint64_t from = j == 0 ? scan.bom : scan.ends[j - 1];
  uint64_t to = j < scan.ends.size() ? scan.ends[j] : scan.size;
  return {from, to};
}

// Copies a byte range of one file to the end of another.
void copy_range(std::ifstream& in, std::ofstream& out, uint64_t from, uint64_t to) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(from));
  std::string buf(SCAN_CHUNK, '\0');
  while (from < to) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(SCAN_CHUNK, to - from));
    in.read(buf.data(), static_cast<std::streamsize>(n));
    if (static_cast<size_t>(in.gcount()) != n) throw std::runtime_error("table changed while read");
    out.write(buf.data(), static_cast<std::streamsize>(n));
    from += n;
  }
}

bool word_start(char32_t c) { return is_letter(c); }
bool word_inner(char32_t c) {
  return is_letter(c) || is_decimal(c) || c == U'_' || c == U'\'' || c == U'\u2019' || c == U'.' || c == U'-';
}
bool mail_local(char32_t c) {
  return is_letter(c) || is_decimal(c) || c == U'_' || c == U'.' || c == U'+' || c == U'\'' || c == U'-';
}
bool mail_domain(char32_t c) { return is_letter(c) || is_decimal(c) || c == U'_' || c == U'-'; }
bool phone_inner(char32_t c) {
  return is_decimal(c) || c == U' ' || c == U'(' || c == U')' || c == U'.' || c == U'-' || c == U'/';
}

// Hands a file's bytes with their offsets to `take`, one at a time, after a
// UTF-8 byte-order mark at its start (whose length goes to `bom`). The bytes
// read, or nothing when `take` stopped the pass by returning false.
template <class Take>
std::optional<uint64_t> each_byte(const fs::path& path, const char* unopened, uint64_t* bom, Take take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(unopened);
  std::string buf(SCAN_CHUNK, '\0');
  uint64_t at = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    size_t n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    size_t i = 0;
    if (at == 0 && n >= 3 && static_cast<unsigned char>(buf[0]) == 0xEF &&
        static_cast<unsigned char>(buf[1]) == 0xBB && static_cast<unsigned char>(buf[2]) == 0xBF) {
      i = 3;
      if (bom) *bom = 3;
    }
    for (; i < n; ++i)
      if (!take(static_cast<unsigned char>(buf[i]), at + i)) return std::nullopt;
    at += n;
  }
  return at;
}

}  // namespace

RecordScan _scan_records(const fs::path& path, bool quotes) {
  RecordScan scan;
  Utf8Check utf8;
  bool quoted = false, after_cr = false;
  const auto size = each_byte(path, "table could not be opened", &scan.bom, [&](unsigned char b, uint64_t pos) {
    if (!utf8.take(b)) return false;
    if (b >= 0x80) {
      uint64_t record = scan.ends.empty() ? scan.bom : scan.ends.back();
      if (scan.wide.empty() || scan.wide.back() < record) scan.wide.push_back(pos);
    }
    if (after_cr) {
      after_cr = false;
      if (b == '\n') {
        scan.ends.back() = pos + 1;
        return true;
      }
    }
    if (b == '"' && quotes) quoted = !quoted;
    else if ((b == '\n' || b == '\r') && !quoted) {
      scan.ends.push_back(pos + 1);
      after_cr = b == '\r';
    }
    return true;
  });
  if (!size) {
    scan.text = false;
    return scan;
  }
  scan.size = *size;
  scan.text = utf8.complete();
  scan.balanced = !quoted;
  return scan;
}

ArrayScan _scan_array(const fs::path& path) {
  ArrayScan scan;
  // Where the pass stands: before the array, before an element (after "[" or
  // ","), inside an element, after an element, after the array.
  enum { BEFORE, ELEMENT, INSIDE, AFTER, END } state = BEFORE;
  Utf8Check utf8;
  bool in_string = false, escaped = false;
  size_t depth = 0;
  auto blank = [](unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; };
  const auto size = each_byte(path, "document could not be opened", nullptr, [&](unsigned char b, uint64_t pos) {
    if (!utf8.take(b)) return false;
    if (state == INSIDE) {
      if (b >= 0x80 && (scan.wide.empty() || scan.wide.back() < scan.starts.back())) scan.wide.push_back(pos);
      if (in_string) {
        if (escaped) escaped = false;
        else if (b == '\\') escaped = true;
        else if (b == '"') in_string = false;
        return true;
      }
      if (b == '"') {
        in_string = true;
      } else if (b == '{' || b == '[') {
        if (++depth > JSON_MAX_DEPTH) return false;
      } else if (b == '}' || b == ']') {
        if (--depth == 1) {
          scan.ends.push_back(pos + 1);
          state = AFTER;
        }
      }
      return true;
    }
    if (blank(b)) return true;
    if (state == BEFORE && b == '[') {
      state = ELEMENT;
      depth = 1;
    } else if (state == ELEMENT && b == '{') {
      scan.starts.push_back(pos);
      state = INSIDE;
      depth = 2;
    } else if (state == AFTER && b == ',') {
      state = ELEMENT;
    } else if (state == AFTER && b == ']') {
      state = END;
    } else {
      return false;  // not an array of objects, or text after it
    }
    return true;
  });
  if (!size) return scan;
  scan.size = *size;
  scan.array = state == END && utf8.complete() && !scan.starts.empty();
  return scan;
}

std::optional<size_t> _fixed_block(const std::optional<std::string>& setting) {
  if (!setting || setting->empty()) return size_t{0};
  const std::string& s = *setting;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) || s.size() > 12)
    return size_t{0};
  size_t n = std::stoull(s);
  if (n == 0) return std::nullopt;
  return n;
}

std::optional<size_t> _block_records(size_t records, uint64_t bytes, int threads, const MachineFigures& machine) {
  int helpers = std::min(threads, machine.processors);
  if (helpers < 2 || records < 2 * SPLIT_MIN_RECORDS || bytes < SPLIT_MIN_BYTES_PER_RECORD * 2 * SPLIT_MIN_RECORDS)
    return std::nullopt;
  // The blocks in flight stay within a fixed allowance and half of what the
  // system can hand out, so a big file gets many more blocks than threads.
  // Small blocks cost no more work: a block whose cells fit in one batch of
  // the table reader needs none of its sweeps between batches.
  double allowance = SPLIT_IN_FLIGHT;
  if (machine.free_bytes) allowance = std::min(allowance, *machine.free_bytes / 2.0);
  double block_bytes = allowance / (helpers * SPLIT_BLOCK_COST);
  double per_byte = static_cast<double>(records) / static_cast<double>(bytes);
  size_t by_memory = static_cast<size_t>(block_bytes * per_byte);
  size_t by_threads = (records + static_cast<size_t>(helpers) - 1) / static_cast<size_t>(helpers);
  size_t per = std::max(SPLIT_MIN_RECORDS, std::min(by_memory, by_threads));
  if (records / per < 2) return std::nullopt;
  return per;
}

std::vector<std::u32string> _split_cells(std::u32string_view record, char32_t delim) {
  while (!record.empty() && (record.back() == U'\n' || record.back() == U'\r')) record.remove_suffix(1);
  std::vector<std::u32string> cells;
  std::u32string cell;
  bool quoted = false;
  auto strip = [](std::u32string_view c) {
    c = trim(c);
    while (!c.empty() && c.front() == U'"') c.remove_prefix(1);
    while (!c.empty() && c.back() == U'"') c.remove_suffix(1);
    return std::u32string(trim(c));
  };
  for (char32_t c : record) {
    if (c == U'"') quoted = !quoted;
    if (c == delim && !quoted) {
      cells.push_back(strip(cell));
      cell.clear();
      continue;
    }
    cell += c;
  }
  cells.push_back(strip(cell));
  return cells;
}

std::optional<SplitPlan> _plan_csv(const fs::path& path, std::string_view ext, const RecordScan& scan,
                                   size_t per_block) {
  if (!scan.text || !scan.balanced || per_block == 0) return std::nullopt;
  size_t ends = scan.ends.size();
  if (ends < 2 * per_block) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  SplitPlan plan;
  auto record = [&](size_t j) {
    auto [from, to] = record_range(scan, j);
    return from_utf8(read_range(in, from, to));
  };
  {
    size_t last = std::min(ends, DELIM_SAMPLE_ROWS) - 1;
    std::u32string sample = from_utf8(read_range(in, scan.bom, scan.ends[last]));
    plan.delim = _sniff_delim(sample, ext);
  }
  std::vector<std::u32string> header = _split_cells(record(0), plan.delim);
  if (header.size() < 2) return std::nullopt;
  std::vector<std::vector<std::u32string>> first;
  for (size_t j = 0; j < HEADER_TEST_ROWS && j <= ends; ++j) first.push_back(_split_cells(record(j), plan.delim));
  if (_csv_header_row(first) != 0) return std::nullopt;

  auto width = [&](size_t j) { return _split_cells(record(j), plan.delim).size(); };
  std::vector<uint64_t> cuts;
  size_t k = per_block;
  while (k < ends - per_block / 2) {
    std::optional<size_t> cut;
    for (size_t j = k; j < std::min(ends - 1, k + SPLIT_CUT_REACH); ++j)
      if (width(j) == header.size() && width(j + 1) == header.size()) {
        cut = j;
        break;
      }
    if (!cut) return std::nullopt;
    cuts.push_back(scan.ends[*cut]);
    k = *cut + per_block;
  }
  if (cuts.empty()) return std::nullopt;
  plan.header = read_range(in, 0, scan.ends[0]);
  uint64_t from = scan.ends[0];
  cuts.push_back(scan.size);
  for (uint64_t to : cuts) {
    if (to > from) plan.blocks.push_back({from, to});
    from = to;
  }
  if (plan.blocks.size() < 2) return std::nullopt;
  return plan;
}

namespace {
// Whether every block holds a byte past U+007F when the file does.
bool ascii_agrees(const std::vector<uint64_t>& wide, const std::vector<std::pair<uint64_t, uint64_t>>& blocks) {
  if (wide.empty()) return true;
  for (auto [from, to] : blocks) {
    auto it = std::lower_bound(wide.begin(), wide.end(), from);
    if (it == wide.end() || *it >= to) return false;
  }
  return true;
}
}  // namespace

std::optional<SplitPlan> _plan_lines(const RecordScan& scan, size_t per_block) {
  if (!scan.text || per_block == 0) return std::nullopt;
  size_t ends = scan.ends.size();
  if (ends < 2 * per_block) return std::nullopt;
  SplitPlan plan;
  if (scan.bom) plan.header = "\xEF\xBB\xBF";
  uint64_t from = scan.bom;
  for (size_t k = per_block; k < ends - per_block / 2; k += per_block) {
    plan.blocks.push_back({from, scan.ends[k - 1]});
    from = scan.ends[k - 1];
  }
  if (from < scan.size) plan.blocks.push_back({from, scan.size});
  if (plan.blocks.size() < 2 || !ascii_agrees(scan.wide, plan.blocks)) return std::nullopt;
  return plan;
}

std::optional<SplitPlan> _plan_array(const fs::path& path, const ArrayScan& scan, size_t per_block) {
  if (!scan.array || per_block == 0) return std::nullopt;
  size_t n = scan.starts.size();
  if (n < 2 * per_block) return std::nullopt;
  // The bytes before the first element and after the last are brackets and
  // blanks; a document padded with more than a little is left alone.
  if (scan.starts.front() > ARRAY_EDGE_BYTES || scan.size - scan.ends.back() > ARRAY_EDGE_BYTES) return std::nullopt;
  SplitPlan plan;
  size_t a = 0;
  for (size_t k = per_block; k < n - per_block / 2; k += per_block) {
    plan.blocks.push_back({scan.starts[a], scan.ends[k - 1]});
    a = k;
  }
  plan.blocks.push_back({scan.starts[a], scan.ends.back()});
  if (plan.blocks.size() < 2 || !ascii_agrees(scan.wide, plan.blocks)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  plan.header = read_range(in, 0, scan.starts.front());
  plan.trailer = read_range(in, scan.ends.back(), scan.size);
  return plan;
}

bool _sweep_value(std::u32string_view value, std::string_view etype) {
  if (etype == "PERSON") {
    if (value.size() < 5 || to_lower(value) == value) return false;
    size_t words = 0;
    for (size_t i = 0; i < value.size();) {
      while (i < value.size() && is_space(value[i])) ++i;
      if (i < value.size()) ++words;
      while (i < value.size() && !is_space(value[i])) ++i;
    }
    return words >= 2;
  }
  if (etype == "EMAIL") {
    size_t at = value.find(U'@');
    if (at == 0 || at == std::u32string_view::npos || value.find(U'@', at + 1) != std::u32string_view::npos)
      return false;
    if (std::any_of(value.begin(), value.end(), [](char32_t c) { return is_space(c); })) return false;
    size_t dot = value.find(U'.', at + 2);
    return dot != std::u32string_view::npos && dot + 1 < value.size();
  }
  if (etype == "PHONE") return std::count_if(value.begin(), value.end(), is_decimal) >= 7;
  return false;
}

std::vector<std::u32string> _sweep_candidates(std::u32string_view t) {
  std::vector<std::u32string> out;
  size_t n = t.size();
  // E-mail addresses: around every "@".
  for (size_t at = t.find(U'@'); at != std::u32string_view::npos; at = t.find(U'@', at + 1)) {
    size_t a = at;
    while (a > 0 && mail_local(t[a - 1])) --a;
    size_t b = at + 1, groups = 0;
    while (b < n && mail_domain(t[b])) ++b;
    if (a == at || b == at + 1) continue;
    while (b + 1 < n && t[b] == U'.' && mail_domain(t[b + 1])) {
      ++b;
      while (b < n && mail_domain(t[b])) ++b;
      ++groups;
    }
    if (groups) out.emplace_back(t.substr(a, b - a));
  }
  // Phone numbers: a digit, five or more phone characters, a final digit.
  for (size_t i = 0; i < n;) {
    if (!is_decimal(t[i])) {
      ++i;
      continue;
    }
    size_t a = i;
    if (a > 0 && t[a - 1] == U'(') --a;
    if (a > 0 && t[a - 1] == U'+') --a;
    size_t j = i + 1;
    while (j < n && phone_inner(t[j])) ++j;
    size_t b = j;
    while (b > i && !is_decimal(t[b - 1])) --b;
    if (b - i >= 7) out.emplace_back(t.substr(a, b - a));
    i = j;
  }
  // Runs of 2 to 4 words separated by blanks or tabs, each joined by single
  // blanks, with and without a trailing "." or ",".
  for (size_t i = 0; i < n;) {
    if (!word_start(t[i]) || (i > 0 && word_inner(t[i - 1]))) {
      ++i;
      continue;
    }
    std::vector<std::u32string_view> words;
    size_t j = i;
    while (j < n && word_start(t[j])) {
      size_t w = j;
      while (j < n && word_inner(t[j])) ++j;
      words.push_back(t.substr(w, j - w));
      size_t g = j;
      while (g < n && (t[g] == U' ' || t[g] == U'\t')) ++g;
      if (g == j || g >= n || !word_start(t[g])) break;
      j = g;
    }
    for (size_t a = 0; a < words.size(); ++a) {
      std::u32string run(words[a]);
      for (size_t b = a + 1; b < words.size() && b < a + 4; ++b) {
        run += U' ';
        run += words[b];
        out.push_back(run);
        std::u32string cut = run;
        while (!cut.empty() && (cut.back() == U'.' || cut.back() == U',')) cut.pop_back();
        if (cut != run) out.push_back(cut);
      }
    }
    i = std::max(j, i + 1);
  }
  return out;
}

size_t _replace_whole(std::u32string& text, std::u32string_view value, std::u32string_view stand_in) {
  if (value.empty()) return 0;
  size_t count = 0;
  std::u32string out;
  size_t pos = 0;
  for (size_t at = text.find(value); at != std::u32string::npos; at = text.find(value, at + 1)) {
    if (at < pos) continue;
    size_t end = at + value.size();
    if ((at > 0 && is_word_char(text[at - 1])) || (end < text.size() && is_word_char(text[end]))) continue;
    out.append(text, pos, at - pos);
    out += stand_in;
    pos = end;
    ++count;
  }
  if (!count) return 0;
  out.append(text, pos);
  text = std::move(out);
  return count;
}

std::u32string _sweep_cells(std::u32string_view text, char32_t delim, const std::vector<Swap>& swaps,
                            FileStats& stats) {
  CsvTable table = _csv_cells(text, delim);
  std::u32string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (const CsvCell& c : table.cells) {
    std::u32string_view raw = text.substr(c.start, c.end - c.start);
    std::u32string value = _csv_value_units(raw, c.quoted).second;
    bool changed = false;
    for (const Swap& s : swaps) {
      size_t n = _replace_whole(value, s.value, s.stand_in);
      if (!n) continue;
      stats.count(s.etype, static_cast<long long>(n));
      changed = true;
    }
    if (!changed) continue;
    // The cell written back the way it was, quoted where the stand-in needs it.
    bool quote = c.quoted || std::any_of(value.begin(), value.end(), [&](char32_t ch) {
                   return ch == delim || ch == U'"' || ch == U'\r' || ch == U'\n';
                 });
    std::u32string cell;
    if (quote) cell += U'"';
    for (char32_t ch : value) {
      cell += ch;
      if (ch == U'"' && quote) cell += ch;
    }
    if (quote) {
      // A quoted cell's bytes after its closing quote stay as they were.
      size_t close = raw.size();
      if (c.quoted) {
        for (size_t i = 1; i < raw.size(); ++i) {
          if (raw[i] != U'"') continue;
          if (i + 1 < raw.size() && raw[i + 1] == U'"') {
            ++i;
            continue;
          }
          close = i;
          break;
        }
      }
      cell += U'"';
      if (c.quoted && close < raw.size()) cell.append(raw.substr(close + 1));
    }
    out.append(text.substr(pos, c.start - pos));
    out += cell;
    pos = c.end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace detail

namespace {

using namespace detail;

// The values one block replaced, kept from the end of its reading until the
// join: a large table has hundreds of blocks, each replacing tens of thousands
// of values (an e-mail address or a phone number in every row), so each value
// is kept as the digest of its NFC text beside the first type it got and
// whether the join sweeps it, sorted by digest.
class BlockValues {
 public:
  struct Value {
    Digest digest;
    uint8_t type = 0;     // index into types()
    bool sweep = false;   // a full name, e-mail address or phone number
  };

  explicit BlockValues(const std::unordered_map<std::u32string, std::string>& seen) {
    values_.reserve(seen.size());
    for (const auto& [v, t] : seen) {
      auto at = std::find(types_.begin(), types_.end(), t);
      if (at == types_.end()) {
        if (types_.size() > UINT8_MAX) throw std::runtime_error("too many kinds of value");
        at = types_.insert(types_.end(), t);
      }
      values_.push_back({digest({v}), static_cast<uint8_t>(at - types_.begin()), _sweep_value(v, t)});
    }
    std::sort(values_.begin(), values_.end(), [](const Value& a, const Value& b) { return less(a.digest, b.digest); });
  }
  BlockValues() = default;

  bool contains(const Digest& d) const {
    auto it = std::lower_bound(values_.begin(), values_.end(), d,
                               [](const Value& v, const Digest& key) { return less(v.digest, key); });
    return it != values_.end() && it->digest == d;
  }
  const std::vector<Value>& values() const { return values_; }
  const std::vector<std::string>& types() const { return types_; }

 private:
  static bool less(const Digest& a, const Digest& b) { return a.a != b.a ? a.a < b.a : a.b < b.b; }

  std::vector<Value> values_;
  std::vector<std::string> types_;
};

// The run's engine as one block's reading sees it: every call goes to the
// run's engine, and the values this block replaced are noted for the join.
class RecordingEngine : public HandlerEngine {
 public:
  explicit RecordingEngine(HandlerEngine& run) : run_(run) {}

  std::vector<Replacement> plan(std::u32string_view text) override {
    std::vector<Replacement> reps = run_.plan(text);
    for (const Replacement& r : reps) note(std::u32string(text.substr(r.start(), r.end() - r.start())), r.etype());
    return reps;
  }
  std::vector<Span> spans(std::u32string_view text) override { return run_.spans(text); }
  std::u32string replace_value(std::u32string_view value, std::string_view etype) override {
    std::u32string s = run_.replace_value(value, etype);
    if (!s.empty()) note(std::u32string(value), std::string(etype));
    return s;
  }
  std::u32string pseudo_replace(std::u32string_view value, std::string_view etype) override {
    return run_.pseudo_replace(value, etype);
  }
  std::set<std::u32string> file_persons() override { return run_.file_persons(); }
  const Renames& file_renames() const override { return run_.file_renames(); }
  std::vector<std::u32string> file_name_persons() override { return run_.file_name_persons(); }
  std::vector<std::u32string> run_person_names() override { return run_.run_person_names(); }
  void remember_person(const std::u32string& name) override { run_.remember_person(name); }
  void remember(const std::u32string& value, const std::string& etype) override {
    run_.remember(value, etype);
    note(value, etype);
  }
  std::vector<std::pair<std::u32string, std::string>> values_seen() override { return run_.values_seen(); }
  void forget(const std::u32string& value) override {
    run_.forget(value);
    seen_.erase(nfc(value));
  }
  std::u32string name_part(std::u32string_view name, bool is_file, FileStats* stats) override {
    return run_.name_part(name, is_file, stats);
  }
  const std::set<std::u32string>& org_words() const override { return run_.org_words(); }
  const std::set<std::u32string>& brand_words() const override { return run_.brand_words(); }
  const RunOptionsView* options() const override { return run_.options(); }
  void note_mapping(std::u32string_view original, std::u32string_view replacement, std::string_view etype) override {
    run_.note_mapping(original, replacement, etype);
  }

  // Once the block's reading has ended: its values kept compactly, the texts
  // let go.
  void settle() {
    kept_ = BlockValues(seen_);
    std::unordered_map<std::u32string, std::string>().swap(seen_);
  }
  // Values this block replaced (in NFC) with the first type each got.
  const BlockValues& kept() const { return kept_; }

 private:
  void note(const std::u32string& value, const std::string& etype) { seen_.emplace(nfc(value), etype); }

  HandlerEngine& run_;
  std::unordered_map<std::u32string, std::string> seen_;
  BlockValues kept_;
};

std::string lower_ext(const fs::path& p) {
  std::string e = p.extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// Adds a block's record to the joined one: counts and notes summed, flags
// or-ed, numbers added, lists extended, other values taken from the first.
void join_stats(FileStats& into, const FileStats& block) {
  into.merge(block);
  if (block.status == FileStatus::unsupported) into.status = FileStatus::unsupported;
  if (block.message && !block.message->empty()) {
    if (!into.message || into.message->empty()) into.message = block.message;
    else if (("; " + *into.message + "; ").find("; " + *block.message + "; ") == std::string::npos)
      *into.message += "; " + *block.message;
  }
  for (auto it = block.extra.begin(); it != block.extra.end(); ++it) {
    auto have = into.extra.find(it.key());
    if (have == into.extra.end()) {
      into.extra[it.key()] = it.value();
    } else if (it->is_boolean() && have->is_boolean()) {
      *have = have->get<bool>() || it->get<bool>();
    } else if (it->is_number_integer() && have->is_number_integer()) {
      *have = have->get<long long>() + it->get<long long>();
    } else if (it->is_number() && have->is_number()) {
      *have = have->get<double>() + it->get<double>();
    } else if (it->is_array() && have->is_array()) {
      for (const auto& v : *it)
        if (std::find(have->begin(), have->end(), v) == have->end()) have->push_back(v);
    }
  }
  std::vector<std::string> notes;
  for (const auto& n : into.notes)
    if (std::find(notes.begin(), notes.end(), n) == notes.end()) notes.push_back(n);
  into.notes = std::move(notes);
}

// The record end that closes a block output's first record (its header),
// found in its UTF-8 bytes.
size_t header_end(std::string_view bytes) {
  bool quoted = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '"') quoted = !quoted;
    if (quoted || (bytes[i] != '\n' && bytes[i] != '\r')) continue;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    return i + 1;
  }
  return std::string_view::npos;
}

std::u32string strict_text(const std::string& bytes) {
  std::u32string t = from_utf8(bytes);
  if (to_utf8(t) != bytes) throw std::runtime_error("block output is not UTF-8");
  return t;
}

// The swept values' digests with their types.
using Sweep = std::unordered_map<Digest, std::string, DigestHash>;

class Split {
 public:
  Split(const fs::path& src, const fs::path& dst, HandlerEngine& engine, const BlockReader& read_block,
        std::string ext, SplitPlan plan)
      : src_(src), dst_(dst), engine_(engine), read_(read_block), ext_(std::move(ext)), plan_(std::move(plan)),
        temp_("tw-table-") {}

  FileStats run() {
    write_blocks();
    size_t n = plan_.blocks.size();
    std::vector<std::unique_ptr<RecordingEngine>> engines;
    std::vector<FileStats> results(n);
    std::vector<Task> tasks;
    for (size_t i = 0; i < n; ++i) {
      engines.push_back(std::make_unique<RecordingEngine>(engine_));
      tasks.push_back([this, i, &engines, &results] {
        // A block of an array that is not standard JSON would be read
        // loosely, unlike the whole; the damaged document is read in one go.
        if (ext_ == ".json") {
          std::ifstream block(in(i), std::ios::binary);
          if (!nlohmann::json::accept(block)) throw std::runtime_error("block is not standard JSON");
        }
        results[i] = read_(in(i), out(i), *engines[i]);
        if (results[i].status == FileStatus::error) throw std::runtime_error("block failed");
        if (results[i].output || results[i].converted_to) throw std::runtime_error("block written elsewhere");
        if (!fs::exists(out(i))) throw std::runtime_error("block wrote nothing");
        engines[i]->settle();
        beat();
      });
    }
    run_tasks(std::move(tasks));
    return join(engines, results);
  }

 private:
  fs::path in(size_t i) const { return temp_.path() / ("in" + std::to_string(i) + ext_); }
  fs::path out(size_t i) const { return temp_.path() / ("out" + std::to_string(i) + ext_); }
  bool delimited() const { return ext_ == ".csv" || ext_ == ".tsv"; }

  void write_blocks() {
    std::ifstream source(src_, std::ios::binary);
    if (!source) throw std::runtime_error("table could not be opened");
    for (size_t i = 0; i < plan_.blocks.size(); ++i) {
      std::ofstream file(in(i), std::ios::binary);
      file.write(plan_.header.data(), static_cast<std::streamsize>(plan_.header.size()));
      copy_range(source, file, plan_.blocks[i].first, plan_.blocks[i].second);
      file.write(plan_.trailer.data(), static_cast<std::streamsize>(plan_.trailer.size()));
      if (!file.flush()) throw std::runtime_error("block could not be written");
    }
  }

  FileStats join(const std::vector<std::unique_ptr<RecordingEngine>>& engines, const std::vector<FileStats>& results) {
    FileStats joined;
    // The values any block replaced that every block must have replaced,
    // each with the type the first block that replaced it gave it.
    Sweep sweep;
    for (size_t i = 0; i < results.size(); ++i) {
      join_stats(joined, results[i]);
      const BlockValues& kept = engines[i]->kept();
      for (const BlockValues::Value& v : kept.values())
        if (v.sweep) sweep.emplace(v.digest, kept.types()[v.type]);
    }
    std::vector<std::vector<Swap>> swaps = missed(engines, sweep);
    fs::path part = dst_;
    part += ".tw-part";
    if (dst_.has_parent_path()) fs::create_directories(dst_.parent_path());
    try {
      std::ofstream file(part, std::ios::binary | std::ios::trunc);
      if (!file) throw std::runtime_error("output could not be opened");
      std::ifstream source(src_, std::ios::binary);
      if (!source) throw std::runtime_error("table could not be opened");
      size_t last = results.size() - 1;
      for (size_t i = 0; i < results.size(); ++i) {
        std::string bytes = read_bytes(out(i));
        // The bytes between this block and the one before (an array's comma).
        if (i > 0) copy_range(source, file, plan_.blocks[i - 1].second, plan_.blocks[i].first);
        // Up to the last block, the trailer behind is dropped.
        if (i < last && !plan_.trailer.empty()) {
          if (!bytes.ends_with(plan_.trailer)) throw std::runtime_error("block output lost its end");
          bytes.resize(bytes.size() - plan_.trailer.size());
        }
        // From the second block on, the header in front is dropped.
        size_t skip = 0;
        if (i > 0 && delimited()) {
          skip = header_end(bytes);
          if (skip == std::string::npos) throw std::runtime_error("block output without a header");
        } else if (i > 0) {
          if (bytes.compare(0, plan_.header.size(), plan_.header) != 0)
            throw std::runtime_error("block output lost its start");
          skip = plan_.header.size();
        }
        if (!swaps[i].empty()) {
          std::u32string text = strict_text(bytes.substr(skip));
          text = delimited() ? _sweep_cells(text, plan_.delim, swaps[i], joined)
                             : sweep_json(std::move(text), swaps[i], joined);
          bytes = to_utf8(text);
          skip = 0;
        }
        file.write(bytes.data() + skip, static_cast<std::streamsize>(bytes.size() - skip));
        fs::remove(out(i));
        beat();
      }
      if (!file.flush()) throw std::runtime_error("output could not be written");
      file.close();
      fs::rename(part, dst_);
    } catch (...) {
      std::error_code ec;
      fs::remove(part, ec);
      throw;
    }
    joined.extra["table_blocks"] = static_cast<long long>(results.size());
    return joined;
  }

  // For each block, the sweep values met in its input that it did not
  // replace, with the run's stand-ins. Reading a block's input again and
  // looking up its candidates is most of the join's work, so the blocks are
  // looked through as tasks of the pool; the stand-ins are then asked for in
  // block order, the order one thread would ask in.
  std::vector<std::vector<Swap>> missed(const std::vector<std::unique_ptr<RecordingEngine>>& engines,
                                        const Sweep& sweep) {
    std::vector<std::vector<Swap>> swaps(engines.size());
    if (sweep.empty()) return swaps;
    std::vector<Task> tasks;
    for (size_t i = 0; i < engines.size(); ++i)
      tasks.push_back([this, i, &engines, &sweep, &swaps] {
        swaps[i] = unreplaced(i, *engines[i], sweep);
        beat();
      });
    run_tasks(std::move(tasks));
    for (std::vector<Swap>& block : swaps) {
      std::vector<Swap> made;
      for (Swap& s : block) {
        s.stand_in = engine_.replace_value(s.value, s.etype);
        if (!s.stand_in.empty() && s.stand_in != s.value) made.push_back(std::move(s));
      }
      // Longer values first, so a full name is not cut by a shorter one inside it.
      std::stable_sort(made.begin(), made.end(),
                       [](const Swap& a, const Swap& b) { return a.value.size() > b.value.size(); });
      block = std::move(made);
    }
    return swaps;
  }

  // The sweep values met in block i's input that block i did not replace, in
  // the order first met, each once; no stand-in yet.
  std::vector<Swap> unreplaced(size_t i, const RecordingEngine& own, const Sweep& sweep) const {
    std::vector<Swap> found;
    std::u32string input = from_utf8(read_bytes(in(i)));
    std::unordered_set<std::u32string> done;
    for (const std::u32string& c : _sweep_candidates(input)) {
      Digest v = digest({nfc(c)});
      auto it = sweep.find(v);
      if (it == sweep.end() || own.kept().contains(v) || !done.insert(c).second) continue;
      found.push_back({c, {}, it->second});
    }
    return found;
  }

  // A JSON text's missed values replaced, the stand-in written as a JSON
  // string's content.
  static std::u32string sweep_json(std::u32string text, const std::vector<Swap>& swaps, FileStats& stats) {
    for (const Swap& s : swaps) {
      std::u32string escaped;
      for (char32_t c : s.stand_in) {
        if (c == U'"' || c == U'\\') escaped += U'\\';
        if (c == U'\n') escaped += U"\\n";
        else if (c == U'\r') escaped += U"\\r";
        else if (c == U'\t') escaped += U"\\t";
        else escaped += c;
      }
      size_t n = _replace_whole(text, s.value, escaped);
      if (n) stats.count(s.etype, static_cast<long long>(n));
    }
    return text;
  }

  const fs::path& src_;
  const fs::path& dst_;
  HandlerEngine& engine_;
  const BlockReader& read_;
  std::string ext_;
  SplitPlan plan_;
  TempDir temp_;
};

}  // namespace

std::optional<FileStats> split_table(const fs::path& src, const fs::path& dst, HandlerEngine& engine,
                                     const BlockReader& read_block) {
  std::string ext = lower_ext(src);
  bool delimited = ext == ".csv" || ext == ".tsv", array = ext == ".json";
  if (!delimited && !array && ext != ".jsonl" && ext != ".ndjson") return std::nullopt;
  std::optional<std::string> setting = table_split_setting();
  if (!setting && task_threads() < 2) return std::nullopt;
  std::optional<size_t> fixed = _fixed_block(setting);
  if (!fixed) return std::nullopt;
  std::error_code ec;
  uint64_t size = fs::file_size(src, ec);
  if (ec) return std::nullopt;
  uint64_t floor = SPLIT_MIN_BYTES_PER_RECORD * (*fixed ? *fixed : 2 * SPLIT_MIN_RECORDS);
  if (size < floor) return std::nullopt;
  try {
    if (array) {
      std::optional<SplitPlan> plan;
      {  // the element offsets are let go before the blocks are read
        ArrayScan scan = _scan_array(src);
        size_t per = *fixed;
        if (!per) per = _block_records(scan.starts.size(), size, task_threads(), machine_figures()).value_or(0);
        plan = _plan_array(src, scan, per);
      }
      if (!plan) return std::nullopt;
      return Split(src, dst, engine, read_block, ext, std::move(*plan)).run();
    }
    RecordScan scan = _scan_records(src, delimited);
    size_t per = *fixed;
    if (!per) {
      size_t records = scan.ends.empty() ? 0 : scan.ends.size() - (delimited ? 1 : 0);
      per = _block_records(records, size, task_threads(), machine_figures()).value_or(0);
    }
    std::optional<SplitPlan> plan = delimited ? _plan_csv(src, ext, scan, per) : _plan_lines(scan, per);
    if (!plan) return std::nullopt;
    std::vector<uint64_t>().swap(scan.ends);
    return Split(src, dst, engine, read_block, ext, std::move(*plan)).run();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tw
