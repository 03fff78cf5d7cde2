// The record of stand-ins on disk, the batching recorder and putting real
// values back into a text.
#include "run/record.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/joined_names.h"
#include "run/config_folder.h"
#include "run/run_options.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

constexpr uint32_t CASELESS = 0x00000008u;  // PCRE2_CASELESS
// Stand-ins per pattern when putting values back: one pattern of every
// stand-in of a large record would outgrow what PCRE2 compiles.
constexpr size_t STAND_INS_PER_PATTERN = 5000;

const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS pairs (standin TEXT NOT NULL, original TEXT NOT NULL, etype TEXT, run TEXT, "
    "seen REAL, PRIMARY KEY (standin, original))";

// Every opening, use and clearing of a record in this process goes one at a
// time; the folder lock below does the same across processes.
std::mutex& process_lock() {
  static std::mutex m;
  return m;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A lock on the project's folder itself (flock, which SQLite's own locks on
// the database file never meet): one writer per project across processes,
// readers beside one another. Waits as long as SQLite's busy timeout.
class FolderLock {
 public:
  FolderLock(const fs::path& dir, bool exclusive) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw RecordError("the project folder could not be opened");
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(RECORD_BUSY_MS);
    while (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        ::close(fd_);
        throw RecordError("the record of stand-ins could not be locked");
      }
      if (std::chrono::steady_clock::now() > until) {
        ::close(fd_);
        throw RecordError("the record of stand-ins is in use by another program");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~FolderLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

std::string damaged() {
  return "the record of stand-ins (mapping.sqlite) is damaged or is not a record; it was left as it is. "
         "Move it away to start a new record (its pairs are then no longer available)";
}

struct Db {
  sqlite3* h = nullptr;
  ~Db() {
    if (h) sqlite3_close_v2(h);
  }
  // A damaged file and a failure of the database give distinct errors.
  [[noreturn]] void fail(int rc) const {
    int base = rc & 0xff;
    if (base == SQLITE_CORRUPT || base == SQLITE_NOTADB) throw RecordError(damaged());
    if (base == SQLITE_BUSY || base == SQLITE_LOCKED) throw RecordError("the record of stand-ins is in use by another program");
    throw RecordError(std::string("the record of stand-ins could not be used: ") + sqlite3_errstr(rc));
  }
  void exec(const char* sql) const {
    int rc = sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc);
  }
};

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(const Db& db, const char* sql) {
    int rc = sqlite3_prepare_v2(db.h, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) db.fail(rc);
  }
  ~Stmt() { sqlite3_finalize(s); }
};

// Checks what can be told without SQLite before it touches the file: the
// header, and a size that is whole pages (a file cut short in a page).
void check_file(const fs::path& db) {
  struct stat st{};
  if (::lstat(db.c_str(), &st) != 0) throw RecordError("the record of stand-ins could not be opened");
  if (!S_ISREG(st.st_mode)) throw RecordError(damaged());
  int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw RecordError("the record of stand-ins could not be opened");
  unsigned char head[100] = {};
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof head) || std::memcmp(head, "SQLite format 3", 16) != 0)
    throw RecordError(damaged());
  size_t page = (static_cast<size_t>(head[16]) << 8) | head[17];
  if (page == 1) page = 65536;
  std::error_code ec;
  bool journal = fs::exists(db.string() + "-journal", ec) || fs::exists(db.string() + "-wal", ec);
  // A hot journal may still put a cut file right; SQLite judges that case.
  if (!journal && (page < 512 || static_cast<size_t>(st.st_size) % page != 0)) throw RecordError(damaged());
}

// A new, empty record: made under a temporary name with its table and moved
// into place, so that a file of the record's name always is a whole record
// (an empty file found there is damage, never a record to start afresh).
void create_record(const fs::path& db) {
  fs::path tmp = db;
  tmp += ".new";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw RecordError("the record of stand-ins could not be created");
  ::close(fd);
  {
    Db fresh;
    int rc = sqlite3_open_v2(tmp.c_str(), &fresh.h, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) fresh.fail(rc);
    fresh.exec(SCHEMA);
  }
  if (::rename(tmp.c_str(), db.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw RecordError("the record of stand-ins could not be created");
  }
}

// Opens the project's record; none when it does not exist and `create` is off.
std::unique_ptr<Db> open_record(const fs::path& dir, bool create) {
  fs::path db = dir / "mapping.sqlite";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(db, ec))) {
    if (!create) return nullptr;
    create_record(db);
  }
  check_file(db);
  ::chmod(db.c_str(), 0600);
  auto out = std::make_unique<Db>();
  int rc = sqlite3_open_v2(db.c_str(), &out->h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) out->fail(rc);
  sqlite3_busy_timeout(out->h, RECORD_BUSY_MS);
  sqlite3_extended_result_codes(out->h, 1);
  // The full check reads the whole file, so it runs once per file a process
  // opens (a replaced file is checked again); the cheap checks above and
  // SQLite's own corruption errors cover every later opening.
  struct stat st{};
  ::stat(db.c_str(), &st);
  static std::map<std::string, std::pair<dev_t, ino_t>> checked;  // under process_lock
  auto identity = std::make_pair(st.st_dev, st.st_ino);
  auto seen = checked.find(db.string());
  if (seen == checked.end() || seen->second != identity) {
    Stmt check(*out, "PRAGMA quick_check");
    rc = sqlite3_step(check.s);
    if (rc != SQLITE_ROW) out->fail(rc);
    const unsigned char* verdict = sqlite3_column_text(check.s, 0);
    if (!verdict || std::strcmp(reinterpret_cast<const char*>(verdict), "ok") != 0) throw RecordError(damaged());
    checked[db.string()] = identity;
  }
  out->exec(SCHEMA);
  return out;
}

void bind_text(const Db& db, sqlite3_stmt* s, int at, const std::string& text) {
  int rc = sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db.fail(rc);
}

std::u32string fold(std::u32string_view s) { return casefold(collapse_spaces(s)); }

bool has_letter(std::u32string_view s) { return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c); }); }
bool all_upper(std::u32string_view s) { return has_letter(s) && to_upper(s) == s; }
bool all_lower(std::u32string_view s) { return has_letter(s) && to_lower(s) == s; }

// Every letter after a non-letter in upper case, the others in lower case.
std::u32string capitalised(std::u32string_view s) {
  std::u32string out;
  bool start = true;
  for (char32_t c : s) {
    std::u32string one(1, c);
    if (is_letter(c)) {
      out += start ? to_upper(one) : to_lower(one);
      start = false;
    } else {
      out += c;
      start = true;
    }
  }
  return out;
}
bool is_capitalised(std::u32string_view s) { return has_letter(s) && capitalised(s) == s; }

// The real value written in the case the text gave its stand-in.
std::u32string in_case_of(std::u32string_view match, std::u32string_view stand_in, const std::u32string& real) {
  if (match == stand_in) return real;
  if (all_upper(match) && !all_upper(stand_in)) return to_upper(real);
  if (all_lower(match) && !all_lower(stand_in)) return to_lower(real);
  if (is_capitalised(match) && !is_capitalised(stand_in)) return capitalised(real);
  return real;
}

// True when `part` is `whole` or some of its words in a row (a surname that
// shares its full name's stand-in).
bool word_part_of(std::u32string_view part, std::u32string_view whole) {
  std::u32string p = fold(part), w = fold(whole);
  if (p.empty()) return false;
  for (size_t at = w.find(p); at != std::u32string::npos; at = w.find(p, at + 1)) {
    bool left = at == 0 || !is_word_char(w[at - 1]);
    bool right = at + p.size() == w.size() || !is_word_char(w[at + p.size()]);
    if (left && right) return true;
  }
  return false;
}

struct Row {
  std::u32string stand_in, original;
  std::string run;
  double seen;
};

struct Choice {
  std::u32string original;
  bool ambiguous = false;
};

// For each stand-in, the real value of its most recent run, the longest in
// that run. Within that run a second value that is not part of the chosen
// one (a stand-in two different people shared) makes the choice a guess.
std::map<std::u32string, Choice> choose(const std::vector<Row>& rows) {
  std::map<std::string, double> latest;
  for (const Row& r : rows) {
    auto [it, fresh] = latest.emplace(r.run, r.seen);
    if (!fresh) it->second = std::max(it->second, r.seen);
  }
  std::map<std::u32string, const Row*> best;
  for (const Row& r : rows) {
    auto [it, fresh] = best.emplace(r.stand_in, &r);
    if (fresh) continue;
    const Row& b = *it->second;
    auto rank = [&](const Row& x) { return std::make_pair(latest[x.run], x.original.size()); };
    if (rank(r) > rank(b)) it->second = &r;
  }
  std::map<std::u32string, Choice> out;
  for (const auto& [stand_in, row] : best) out[stand_in].original = row->original;
  for (const Row& r : rows) {
    const Row& b = *best[r.stand_in];
    if (r.run != b.run || &r == &b) continue;
    if (!word_part_of(r.original, b.original)) out[r.stand_in].ambiguous = true;
  }
  return out;
}

}  // namespace

const std::string& record_run_id() {
  static const std::string id = [] {
    if (sodium_init() < 0) throw Error("the secure random source is not available");
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    static const char* HEX = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
      hex += HEX[b >> 4];
      hex += HEX[b & 15];
    }
    return hex;
  }();
  return id;
}

size_t record_mapping(std::optional<std::string_view> project, const std::vector<RecordPair>& pairs,
                      const std::string& run) {
  fs::path dir = project_dir(project);
  struct Out {
    std::string stand_in, original, etype;
  };
  std::vector<Out> rows;
  for (const auto& p : pairs) {
    if (is_blank(p.original) || is_blank(p.stand_in) || p.original == p.stand_in) continue;
    rows.push_back({to_utf8(nfc(p.stand_in)), to_utf8(nfc(p.original)), p.etype});
  }
  if (rows.empty()) return 0;
  const std::string& run_id = run.empty() ? record_run_id() : run;
  double now = now_seconds();
  std::lock_guard guard(process_lock());
  // A deleted project is not brought back as a folder holding only originals.
  std::error_code ec;
  if (project_id(project) != DEFAULT_PROJECT && !fs::is_directory(dir, ec)) throw ProjectNotFound(project_id(project));
  make_private_dir(dir);
  FolderLock folder(dir, true);
  auto db = open_record(dir, true);
  db->exec("BEGIN IMMEDIATE");
  try {
    // Values from documents only ever travel as bound parameters.
    Stmt insert(*db,
                "INSERT INTO pairs (standin, original, etype, run, seen) VALUES (?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT (standin, original) DO UPDATE SET etype = excluded.etype, run = excluded.run, "
                "seen = excluded.seen");
    for (const auto& r : rows) {
      bind_text(*db, insert.s, 1, r.stand_in);
      bind_text(*db, insert.s, 2, r.original);
      bind_text(*db, insert.s, 3, r.etype);
      bind_text(*db, insert.s, 4, run_id);
      sqlite3_bind_double(insert.s, 5, now);
      int rc = sqlite3_step(insert.s);
      if (rc != SQLITE_DONE) db->fail(rc);
      sqlite3_reset(insert.s);
    }
    db->exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db->h, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return rows.size();
}

void clear_mapping(std::optional<std::string_view> project) {
  fs::path dir = project_dir(project);
  std::lock_guard guard(process_lock());
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  FolderLock folder(dir, true);
  for (const char* tail : {"", "-journal", "-wal", "-shm"}) {
    fs::path p = dir / (std::string("mapping.sqlite") + tail);
    if (fs::exists(fs::symlink_status(p, ec))) fs::remove(p);
  }
}

namespace {

// The phrase's words joined by one blank each, each letter in lower case:
// the pattern is caseless, and a tree with "K" and "k" as two branches would
// take the first branch that matches rather than the longest stand-in.
std::u32string single_spaced(std::u32string_view phrase) {
  std::u32string out;
  for (std::u32string_view word : blank_words(phrase)) {
    if (!out.empty()) out += U' ';
    for (char32_t c : word) out += static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  }
  return out;
}

}  // namespace

Restored restore_text(std::optional<std::string_view> project, std::u32string_view given) {
  fs::path dir = project_dir(project);
  Restored out;
  out.text = std::u32string(given);
  std::vector<Row> rows;
  {
    std::lock_guard guard(process_lock());
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    FolderLock folder(dir, false);
    auto db = open_record(dir, false);
    if (!db) return out;
    Stmt read(*db, "SELECT standin, original, run, seen FROM pairs ORDER BY rowid");
    int rc;
    while ((rc = sqlite3_step(read.s)) == SQLITE_ROW) {
      auto text = [&](int col) {
        const unsigned char* t = sqlite3_column_text(read.s, col);
        return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(read.s, col)) : std::string();
      };
      rows.push_back({from_utf8(text(0)), from_utf8(text(1)), text(2), sqlite3_column_double(read.s, 3)});
    }
    if (rc != SQLITE_DONE) db->fail(rc);
  }
  auto chosen = choose(rows);
  if (chosen.empty() || given.empty()) return out;
  std::u32string text = nfc(given);

  // One stand-in represents each folded form, the longest first.
  std::vector<std::u32string> stand_ins;
  for (const auto& [s, c] : chosen) stand_ins.push_back(s);
  std::stable_sort(stand_ins.begin(), stand_ins.end(),
                   [](const std::u32string& a, const std::u32string& b) { return a.size() > b.size(); });
  std::map<std::u32string, std::u32string> representative;  // folded form -> stand-in
  std::vector<std::u32string> ordered;
  for (const auto& s : stand_ins) {
    std::u32string f = fold(s);
    if (f.empty() || representative.count(f)) continue;
    representative.emplace(f, s);
    ordered.push_back(s);
  }
  // Stand-ins go into prefix trees: as a plain alternation every stand-in
  // would be tried at every position, minutes for a large record. Words
  // stay apart by any run of blanks, as the text may break them.
  std::vector<Regex> patterns;
  const auto piece = [](char32_t c) { return c == U' ' ? std::u32string(U"\\s+") : Regex::escape(std::u32string(1, c)); };
  for (size_t at = 0; at < ordered.size(); at += STAND_INS_PER_PATTERN) {
    std::vector<std::u32string> phrases;
    for (size_t k = at; k < std::min(ordered.size(), at + STAND_INS_PER_PATTERN); ++k)
      if (std::u32string p = single_spaced(ordered[k]); !p.empty()) phrases.push_back(std::move(p));
    if (phrases.empty()) continue;
    patterns.emplace_back(U"(?<!\\w)(?:" + trie_pattern(phrases, piece) + U")(?!\\w)", CASELESS);
  }

  // The leftmost match of all patterns, the longest where two start together.
  std::vector<std::optional<Match>> next(patterns.size());
  std::vector<bool> done(patterns.size(), false);
  std::u32string result;
  std::set<std::u32string> ambiguous;
  size_t pos = 0;
  while (true) {
    const Match* best = nullptr;
    for (size_t k = 0; k < patterns.size(); ++k) {
      if (done[k]) continue;
      if (!next[k] || next[k]->start() < pos) {
        Match m;
        if (patterns[k].search(text, pos, m)) next[k] = m;
        else {
          done[k] = true;
          continue;
        }
      }
      const Match& m = *next[k];
      if (!best || m.start() < best->start() ||
          (m.start() == best->start() && m.end() - m.start() > best->end() - best->start()))
        best = &m;
    }
    if (!best) break;
    size_t start = best->start(), end = best->end();
    std::u32string_view matched = std::u32string_view(text).substr(start, end - start);
    result.append(text, pos, start - pos);
    auto rep = representative.find(fold(matched));
    const Choice* choice = rep == representative.end() ? nullptr : &chosen.at(rep->second);
    if (!choice) {
      result += matched;
    } else if (choice->ambiguous) {
      result += matched;
      ambiguous.insert(rep->second);
    } else {
      result += in_case_of(matched, rep->second, choice->original);
      ++out.count;
    }
    pos = std::max(end, start + 1);
    if (end == start) result += text[start];
  }
  if (pos < text.size()) result.append(text, pos, std::u32string::npos);
  out.text = std::move(result);
  out.ambiguous.assign(ambiguous.begin(), ambiguous.end());
  return out;
}

// ---- the recorder ----

namespace {

// Recorders alive in this process, flushed when it exits normally.
struct LiveRecorders {
  std::mutex lock;
  std::set<MappingRecorder*> all;
};
LiveRecorders& live() {
  static LiveRecorders* recorders = [] {
    auto* r = new LiveRecorders;  // never destroyed: it is used at exit
    std::atexit([] {
      std::lock_guard g(live().lock);
      for (auto* rec : live().all) rec->flush();
    });
    return r;
  }();
  return *recorders;
}

}  // namespace

size_t MappingRecorder::PairHash::operator()(const PairKey& k) const {
  return std::hash<std::u32string>()(k.original) * 31 + std::hash<std::u32string>()(k.stand_in);
}

MappingRecorder::MappingRecorder(std::optional<std::string_view> project) : project_(project_id(project)) {
  std::lock_guard g(live().lock);
  live().all.insert(this);
}

MappingRecorder::~MappingRecorder() {
  {
    std::lock_guard g(live().lock);
    live().all.erase(this);
  }
  flush();
}

void MappingRecorder::buffer(std::u32string original, std::u32string stand_in, std::string etype) {
  PairKey key{original, stand_in};
  auto it = index_.find(key);
  if (it != index_.end()) {
    pairs_[it->second].etype = std::move(etype);
    return;
  }
  index_.emplace(std::move(key), pairs_.size());
  pairs_.push_back({std::move(original), std::move(stand_in), std::move(etype)});
}

namespace {

std::u32string strip_name_marks(std::u32string_view w) {
  size_t a = 0, b = w.size();
  while (a < b && (w[a] == U',' || w[a] == U'.')) ++a;
  while (b > a && (w[b - 1] == U',' || w[b - 1] == U'.')) --b;
  return std::u32string(w.substr(a, b - a));
}

}  // namespace

void MappingRecorder::add(std::u32string_view value, std::u32string_view stand_in, std::string_view etype) {
  bool full;
  {
    std::lock_guard g(lock_);
    buffer(std::u32string(value), std::u32string(stand_in), std::string(etype));
    // The word pairs of a person's name, so that a surname met alone later
    // in a reply is put back too.
    auto a = blank_words(value), b = blank_words(stand_in);
    if (etype == "PERSON" && a.size() == b.size() && a.size() > 1 && !stand_in.starts_with(U"[")) {
      for (size_t i = 0; i < a.size(); ++i) {
        std::u32string x = strip_name_marks(a[i]), y = strip_name_marks(b[i]);
        if (x.empty() || y.empty() || casefold(x) == casefold(y)) continue;
        if (index_.count(PairKey{x, y})) continue;
        buffer(std::move(x), std::move(y), "PERSON_PART");
      }
    }
    full = pairs_.size() >= next_flush_;
  }
  if (full) flush();
}

void MappingRecorder::flush() {
  std::vector<RecordPair> taken;
  {
    std::lock_guard g(lock_);
    taken.swap(pairs_);
    index_.clear();
  }
  if (taken.empty()) return;
  try {
    record_mapping(project_, taken);
    std::lock_guard g(lock_);
    failure_.reset();
    next_flush_ = RECORD_BATCH;
  } catch (const std::exception& e) {
    // A run never fails because of its record: the pairs wait for the next
    // try, which comes when the buffer has doubled or at the run's end.
    std::lock_guard g(lock_);
    failure_ = e.what();
    std::vector<RecordPair> later;
    later.swap(pairs_);
    for (auto& p : taken) buffer(std::move(p.original), std::move(p.stand_in), std::move(p.etype));
    for (auto& p : later) buffer(std::move(p.original), std::move(p.stand_in), std::move(p.etype));
    next_flush_ = std::max(RECORD_BATCH, pairs_.size() * 2);
  }
}

std::optional<std::string> MappingRecorder::failure() const {
  std::lock_guard g(lock_);
  return failure_;
}

}  // namespace tw
