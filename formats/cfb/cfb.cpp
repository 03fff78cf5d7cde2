// The compound-file reader and writer.
#include "formats/cfb/cfb.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/text.h"

namespace tw::cfb {
namespace {

// The highest 32-bit values are markers in the allocation table, not sector numbers.
constexpr uint32_t FREESECT = 0xFFFFFFFF, ENDOFCHAIN = 0xFFFFFFFE, FATSECT = 0xFFFFFFFD, DIFSECT = 0xFFFFFFFC;
constexpr uint32_t NOSTREAM = 0xFFFFFFFF;
// The sector count may not exceed this, which keeps every real sector number below the markers.
constexpr uint32_t MAXREGSECT = 0xFFFFFFFA;
// Streams shorter than this live in the mini stream in pieces of 64 bytes, longer ones in sectors
// of their own. The writer puts the same number in the header, so the two must change together.
constexpr size_t CUTOFF = 4096;

[[noreturn]] void damaged(const char* what) {
  throw Error(std::string("damaged compound file: ") + what, ErrorKind::damaged);
}

// Low byte first, whatever the machine. The casts to unsigned keep a byte of 0x80 or more from
// spreading its sign. The caller makes sure that both bytes exist.
uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t u32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16(b, at)) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}
uint64_t u64(std::string_view b, size_t at) { return u32(b, at) | static_cast<uint64_t>(u32(b, at + 4)) << 32; }

void put16(std::string& o, uint16_t v) {
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>(v >> 8);
}
void put32(std::string& o, uint32_t v) {
  put16(o, static_cast<uint16_t>(v & 0xFFFF));
  put16(o, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& o, uint64_t v) {
  put32(o, static_cast<uint32_t>(v));
  put32(o, static_cast<uint32_t>(v >> 32));
}

// One directory record as stored. `left` and `right` link siblings, `child` is the top of a
// storage's own sibling tree, and all three are indexes into the directory.
struct Entry {
  std::string name;
  uint8_t type = 0;
  uint32_t left = NOSTREAM, right = NOSTREAM, child = NOSTREAM;
  std::array<uint8_t, 16> clsid{};
  uint32_t start = 0;
  uint64_t size = 0;
};

// Serves one read. It keeps a view, so the bytes must outlive it. `run` fills the allocation
// table, the mini table, the directory and the mini stream before `build` asks for any stream.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  Node run();

 private:
  std::string_view sector(uint32_t s) const {
    if (s >= sectors_) damaged("sector out of range");
    // The header takes the place of one sector, so sector 0 starts at 512 in a version-3 file. The
    // last sector of a file may be short.
    size_t at = static_cast<size_t>(s + 1) * ssize_;
    return b_.substr(at, std::min(ssize_, b_.size() - at));
  }
  // The sectors of a chain, each at most once, never more than `limit`.
  std::vector<uint32_t> chain(uint32_t start, const std::vector<uint32_t>& fat, size_t limit) const;
  std::string gather(const std::vector<uint32_t>& sectors, uint64_t size) const;
  std::string stream_of(const Entry& e);
  void build(uint32_t child, Node& into, size_t depth, std::vector<bool>& used);

  std::string_view b_;
  size_t ssize_ = 512;
  uint32_t sectors_ = 0;
  // Entry s of a table holds the number of the sector that follows s in its chain.
  std::vector<uint32_t> fat_, minifat_;
  std::vector<Entry> dir_;
  // The root entry's stream, from which the small streams are cut.
  std::string mini_;
};

// Follows the table from `start`: with {1, 2, ENDOFCHAIN} and start 0 the result is 0, 1, 2. A
// start of ENDOFCHAIN is an empty chain and no fault.
std::vector<uint32_t> Reader::chain(uint32_t start, const std::vector<uint32_t>& fat, size_t limit) const {
  std::vector<uint32_t> out;
  if (start == ENDOFCHAIN) return out;
  std::vector<bool> seen(fat.size(), false);
  for (uint32_t s = start; s != ENDOFCHAIN;) {
    if (s >= fat.size()) damaged("chain leaves the allocation table");
    if (seen[s]) damaged("sector chain loops");
    if (out.size() >= limit) damaged("chain longer than the file");
    seen[s] = true;
    out.push_back(s);
    s = fat[s];
  }
  return out;
}

std::string Reader::gather(const std::vector<uint32_t>& sectors, uint64_t size) const {
  // Checked before the reserve, so a false size cannot ask for more memory than the chain's
  // sectors could fill.
  if (size > static_cast<uint64_t>(sectors.size()) * ssize_) damaged("stream longer than its chain");
  std::string out;
  out.reserve(static_cast<size_t>(size));
  for (uint32_t s : sectors) {
    if (out.size() >= size) break;
    std::string_view sec = sector(s);
    out.append(sec.substr(0, std::min<uint64_t>(sec.size(), size - out.size())));
  }
  // The chain may be long enough on paper while its last sector is cut off by the end of the file.
  if (out.size() < size) damaged("stream cut short");
  return out;
}

std::string Reader::stream_of(const Entry& e) {
  // Old writers left the high half of a version-3 size uninitialised; the
  // low half is the size, and it is still checked against the file below.
  uint64_t size = ssize_ == 512 ? (e.size & 0xFFFFFFFF) : e.size;
  // An empty stream returns before its start sector is looked at, which may hold any value.
  if (size == 0) return {};
  if (size < CUTOFF) {
    if (size > mini_.size()) damaged("stream longer than the mini stream");
    auto mini = chain(e.start, minifat_, mini_.size() / 64 + 1);
    if (size > mini.size() * 64) damaged("stream longer than its chain");
    std::string out;
    out.reserve(static_cast<size_t>(size));
    for (uint32_t m : mini) {
      if (out.size() >= size) break;
      size_t at = static_cast<size_t>(m) * 64;
      // The full 64 bytes must be present even when the stream's last piece needs fewer.
      if (at + 64 > mini_.size()) damaged("mini sector out of range");
      out.append(mini_.substr(at, std::min<uint64_t>(64, size - out.size())));
    }
    return out;
  }
  if (size > b_.size()) damaged("stream larger than the file");
  return gather(chain(e.start, fat_, sectors_), size);
}

// Adds one storage's children to `into` in tree order and calls itself for nested storages. `used`
// is shared by the whole walk, so an entry reached twice, from any storage, is a fault. Depth
// counts storages alone, because long sibling chains go on the explicit stack.
void Reader::build(uint32_t child, Node& into, size_t depth, std::vector<bool>& used) {
  if (depth > MAX_DEPTH) damaged("storages nested too deeply");
  // The siblings form a binary tree: walked in order with an explicit stack.
  std::vector<uint32_t> stack;
  uint32_t at = child;
  while (at != NOSTREAM || !stack.empty()) {
    while (at != NOSTREAM) {
      if (at >= dir_.size()) damaged("directory link out of range");
      if (used[at]) damaged("directory entries loop");
      used[at] = true;
      stack.push_back(at);
      at = dir_[at].left;
    }
    uint32_t id = stack.back();
    stack.pop_back();
    const Entry& e = dir_[id];
    if (e.type == 1 || e.type == 2) {
      Node n;
      n.name = e.name;
      n.clsid = e.clsid;
      if (e.type == 2) {
        n.stream = true;
        n.data = stream_of(e);
      } else {
        build(e.child, n, depth + 1, used);
      }
      into.kids.push_back(std::move(n));
    } else if (e.type != 0) {
      damaged("unknown directory entry type");
    }
    // An entry of type 0 adds no node, yet its right link is still followed.
    at = e.right;
  }
}

Node Reader::run() {
  // The 512 bytes are what allows the fixed header offsets below to be read without further
  // checks.
  if (b_.size() < 512 || b_.substr(0, 8) != MAGIC) damaged("no compound-file header");
  uint16_t major = u16(b_, 26), shift = u16(b_, 30), mini_shift = u16(b_, 32);
  // Version 3 goes with 512-byte sectors (1 << 9), version 4 with 4096 (1 << 12); mini sectors are
  // 64 bytes (1 << 6) in both.
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)) || mini_shift != 6)
    damaged("unknown version or sector size");
  ssize_ = size_t{1} << shift;
  if (b_.size() < ssize_) damaged("header cut short");
  // Rounds a partial last sector up: a file of 1300 bytes has 788 after its header, which makes 2
  // sectors.
  uint64_t total = (b_.size() - ssize_ + ssize_ - 1) / ssize_;
  if (total > MAXREGSECT) damaged("file too large");
  sectors_ = static_cast<uint32_t>(total);
  uint32_t nfat = u32(b_, 44), first_dir = u32(b_, 48), first_minifat = u32(b_, 60), nminifat = u32(b_, 64);
  uint32_t first_difat = u32(b_, 68), ndifat = u32(b_, 72);
  // Every count is checked against the file before anything is sized by it.
  if (nfat > sectors_ || nminifat > sectors_ || ndifat > sectors_) damaged("header counts exceed the file");
  const size_t per = ssize_ / 4;
  std::vector<uint32_t> fat_sectors;
  // The header itself lists the first 109 sectors of the allocation table, from offset 76.
  for (size_t k = 0; k < 109 && fat_sectors.size() < nfat; ++k) fat_sectors.push_back(u32(b_, 76 + 4 * k));
  std::vector<bool> difat_seen(sectors_, false);
  // Further table sectors are listed in a chain of list sectors, each ending in the number of the
  // next: 127 entries and a link when sectors are 512 bytes.
  for (uint32_t d = first_difat, n = 0; fat_sectors.size() < nfat; ++n) {
    if (d == ENDOFCHAIN || d == FREESECT || n >= ndifat) damaged("allocation table list cut short");
    if (d >= sectors_ || difat_seen[d]) damaged("allocation table list loops");
    difat_seen[d] = true;
    std::string_view sec = sector(d);
    if (sec.size() < ssize_) damaged("allocation table list cut short");
    for (size_t k = 0; k + 1 < per && fat_sectors.size() < nfat; ++k) fat_sectors.push_back(u32(sec, 4 * k));
    d = u32(sec, ssize_ - 4);
  }
  fat_.reserve(fat_sectors.size() * per);
  for (uint32_t s : fat_sectors) {
    std::string_view sec = sector(s);
    if (sec.size() < ssize_) damaged("allocation table cut short");
    for (size_t k = 0; k < per; ++k) fat_.push_back(u32(sec, 4 * k));
  }
  // The table comes in whole sectors and usually has slots past the end of the file. Cutting them
  // makes the range test in `chain` also a test against the file.
  if (fat_.size() > sectors_) fat_.resize(sectors_);
  for (uint32_t s : chain(first_minifat, fat_, sectors_)) {
    std::string_view sec = sector(s);
    for (size_t k = 0; k + 4 <= sec.size(); k += 4) minifat_.push_back(u32(sec, k));
  }
  if (nminifat == 0 && first_minifat == ENDOFCHAIN) minifat_.clear();
  std::string dir;
  for (uint32_t s : chain(first_dir, fat_, sectors_)) dir.append(sector(s));
  for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
    std::string_view raw = std::string_view(dir).substr(at, 128);
    Entry e;
    // At most 31 characters: the 32nd slot holds the terminator, and a name
    // read longer than the writer can write would change on write-back.
    uint16_t len = u16(raw, 64);
    if (len > 62) len = 62;
    std::u32string name;
    for (size_t k = 0; k + 1 < len; k += 2) {
      char32_t u = u16(raw, k);
      if (u == 0) break;
      name += u;
    }
    e.name = to_utf8(name);
    e.type = static_cast<uint8_t>(raw[66]);
    e.left = u32(raw, 68);
    e.right = u32(raw, 72);
    e.child = u32(raw, 76);
    std::memcpy(e.clsid.data(), raw.data() + 80, 16);
    e.start = u32(raw, 116);
    e.size = u64(raw, 120);
    dir_.push_back(std::move(e));
  }
  if (dir_.empty() || dir_[0].type != 5) damaged("no root entry");
  const Entry& root = dir_[0];
  uint64_t mini_size = ssize_ == 512 ? (root.size & 0xFFFFFFFF) : root.size;
  if (mini_size > b_.size()) damaged("mini stream larger than the file");
  // Must come before `build`, since `stream_of` cuts small streams out of `mini_`.
  if (mini_size) mini_ = gather(chain(root.start, fat_, sectors_), mini_size);
  Node out;
  out.name = "Root Entry";
  out.clsid = root.clsid;
  std::vector<bool> used(dir_.size(), false);
  // Marks the root as taken, so a link back to it is reported as a loop.
  used[0] = true;
  build(root.child, out, 0, used);
  return out;
}

// ---- writing ----

struct Flat {
  // One entry of the directory to be written; its index in the vector is its directory number.
  // `node` points into the caller's tree, which must stay unchanged during the write.
  const Node* node;
  uint32_t left = NOSTREAM, right = NOSTREAM, child = NOSTREAM;
  uint32_t start = 0;
  uint64_t size = 0;
};

std::u32string cut_name(const std::string& name) {
  std::u32string n = from_utf8(name);
  // UTF-16 units, at most 31.
  std::u32string out;
  size_t units = 0;
  // A character above 0xFFFF costs two units and is left out whole when only one remains, so no
  // pair is split.
  for (char32_t c : n) {
    size_t u = c > 0xFFFF ? 2 : 1;
    if (units + u > 31) break;
    units += u;
    out += c;
  }
  return out;
}

// Length comes before letters: "Z" sorts ahead of "AA". Readers that search the sibling tree rely
// on this order.
bool cfb_less(const Node* a, const Node* b) {
  std::u32string x = cut_name(a->name), y = cut_name(b->name);
  if (x.size() != y.size()) return x.size() < y.size();
  return to_upper(x) < to_upper(y);
}

// Sorted children become a balanced tree: the middle one is the root.
uint32_t balance(std::vector<Flat>& flat, const std::vector<uint32_t>& ids, size_t lo, size_t hi) {
  if (lo >= hi) return NOSTREAM;
  // With three ids the second becomes the top and the other two its left and right; an empty range
  // gives NOSTREAM.
  size_t mid = lo + (hi - lo) / 2;
  uint32_t id = ids[mid];
  flat[id].left = balance(flat, ids, lo, mid);
  flat[id].right = balance(flat, ids, mid + 1, hi);
  return id;
}

// Numbers the children in sorted order, each storage followed at once by its own contents, so
// sibling numbers need not be consecutive and are collected in `ids`. Entries are reached by index
// because `push_back` may move the vector.
void flatten(const Node& node, uint32_t self, std::vector<Flat>& flat) {
  std::vector<const Node*> kids;
  for (const Node& k : node.kids) kids.push_back(&k);
  std::stable_sort(kids.begin(), kids.end(), cfb_less);
  std::vector<uint32_t> ids;
  for (const Node* k : kids) {
    uint32_t id = static_cast<uint32_t>(flat.size());
    flat.push_back({k});
    ids.push_back(id);
    if (!k->stream) flatten(*k, id, flat);
  }
  flat[self].child = balance(flat, ids, 0, ids.size());
}

void pad(std::string& s, size_t unit, char fill = 0) {
  if (s.size() % unit) s.append(unit - s.size() % unit, fill);
}

}  // namespace

bool is_compound(std::string_view bytes) { return bytes.substr(0, 8) == MAGIC; }

Node read(std::string_view bytes) { return Reader(bytes).run(); }

// Data is laid out first: long streams, the mini stream, its table, then the directory, which
// needs all the start sectors. The allocation table and its list follow, as their size depends on
// everything before them.
std::string write(const Node& root) {
  std::vector<Flat> flat = {{&root}};
  flatten(root, 0, flat);
  std::string body;  // data sectors in allocation order
  std::vector<uint32_t> fat;
  // Appends whole sectors and their chain, keeping one `fat` entry per sector of `body`. With 1024
  // bytes present, 1300 more start at sector 2 and add 3, 4 and ENDOFCHAIN.
  auto alloc = [&](std::string_view data) -> uint32_t {
    uint32_t first = static_cast<uint32_t>(body.size() / 512);
    body.append(data);
    pad(body, 512);
    uint32_t n = static_cast<uint32_t>(body.size() / 512) - first;
    for (uint32_t k = 0; k < n; ++k) fat.push_back(k + 1 < n ? first + k + 1 : ENDOFCHAIN);
    return n ? first : ENDOFCHAIN;
  };
  std::string mini;
  std::vector<uint32_t> minifat;
  for (size_t i = 1; i < flat.size(); ++i) {
    const Node& n = *flat[i].node;
    if (!n.stream) continue;
    flat[i].size = n.data.size();
    if (n.data.empty()) flat[i].start = ENDOFCHAIN;
    else if (n.data.size() >= CUTOFF) flat[i].start = alloc(n.data);
  }
  for (size_t i = 1; i < flat.size(); ++i) {
    const Node& n = *flat[i].node;
    if (!n.stream || n.data.empty() || n.data.size() >= CUTOFF) continue;
    uint32_t first = static_cast<uint32_t>(mini.size() / 64);
    mini.append(n.data);
    pad(mini, 64);
    uint32_t count = static_cast<uint32_t>(mini.size() / 64) - first;
    for (uint32_t k = 0; k < count; ++k) minifat.push_back(k + 1 < count ? first + k + 1 : ENDOFCHAIN);
    flat[i].start = first;
  }
  // The root entry's start and size describe the mini stream, which gets ordinary sectors even
  // when it is shorter than CUTOFF.
  flat[0].start = mini.empty() ? ENDOFCHAIN : alloc(mini);
  flat[0].size = mini.size();
  uint32_t first_minifat = ENDOFCHAIN, nminifat = 0;
  if (!minifat.empty()) {
    std::string mf;
    for (uint32_t v : minifat) put32(mf, v);
    // Bytes of 0xFF make the unused slots read as FREESECT.
    pad(mf, 512, '\xFF');
    nminifat = static_cast<uint32_t>(mf.size() / 512);
    first_minifat = alloc(mf);
  }
  std::string dir;
  for (const Flat& f : flat) {
    const Node& n = *f.node;
    std::u32string name = f.node == &root ? U"Root Entry" : cut_name(n.name);
    std::string raw;
    size_t units = 0;
    for (char32_t c : name) {
      if (c > 0xFFFF) {
        // Surrogate pair: 0x1F600 becomes 0xD83D and 0xDE00.
        put16(raw, static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
        put16(raw, static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        units += 2;
      } else {
        put16(raw, static_cast<uint16_t>(c));
        ++units;
      }
    }
    // `cut_name` leaves at most 62 bytes; a longer name would make this subtraction wrap round.
    raw.append(64 - raw.size(), '\0');
    dir += raw;
    // The length is in bytes and includes the terminator: "Root Entry" has 10 units and gives 22.
    put16(dir, static_cast<uint16_t>((units + 1) * 2));
    dir += static_cast<char>(f.node == &root ? 5 : n.stream ? 2 : 1);
    dir += static_cast<char>(1);
    put32(dir, f.left);
    put32(dir, f.right);
    put32(dir, n.stream ? NOSTREAM : f.child);
    dir.append(reinterpret_cast<const char*>(n.clsid.data()), 16);
    dir.append(20, '\0');
    put32(dir, n.stream || f.node == &root ? f.start : 0);
    put64(dir, n.stream || f.node == &root ? f.size : 0);
  }
  // Fills the last directory sector with unused entries of 128 bytes, whose links must be NOSTREAM
  // because 0 would point to the root.
  while (dir.size() % 512) {
    dir.append(64, '\0');
    put16(dir, 0);
    dir += '\0';
    dir += '\0';
    put32(dir, NOSTREAM);
    put32(dir, NOSTREAM);
    put32(dir, NOSTREAM);
    dir.append(48, '\0');
  }
  uint32_t first_dir = alloc(dir);
  uint32_t data_sectors = static_cast<uint32_t>(body.size() / 512);
  uint32_t nfat = 0, ndifat = 0;
  // The table must also cover its own sectors, so the counts are repeated until they settle. For
  // 128 data sectors the first round gives 1, the second 2 (129 + 127 over 128), and the third
  // confirms 2.
  for (;;) {
    uint32_t f = (data_sectors + nfat + ndifat + 127) / 128;
    uint32_t d = f <= 109 ? 0 : (f - 109 + 126) / 127;
    if (f == nfat && d == ndifat) break;
    nfat = f;
    ndifat = d;
  }
  // The order of these marks is the order of the sectors in the file: data, allocation table, list
  // sectors.
  for (uint32_t k = 0; k < nfat; ++k) fat.push_back(FATSECT);
  for (uint32_t k = 0; k < ndifat; ++k) fat.push_back(DIFSECT);
  std::string fat_bytes;
  for (uint32_t v : fat) put32(fat_bytes, v);
  fat_bytes.resize(static_cast<size_t>(nfat) * 512, '\xFF');
  std::string difat;
  for (uint32_t d = 0; d < ndifat; ++d) {
    for (uint32_t k = 0; k < 127; ++k) {
      uint32_t idx = 109 + d * 127 + k;
      put32(difat, idx < nfat ? data_sectors + idx : FREESECT);
    }
    put32(difat, d + 1 < ndifat ? data_sectors + nfat + d + 1 : ENDOFCHAIN);
  }
  // The fields up to the 109 table numbers add up to exactly 512 bytes, at the offsets that
  // `Reader::run` reads.
  std::string out(MAGIC);
  out.append(16, '\0');
  put16(out, 0x003E);
  put16(out, 3);
  put16(out, 0xFFFE);
  put16(out, 9);
  put16(out, 6);
  out.append(6, '\0');
  put32(out, 0);
  put32(out, nfat);
  put32(out, first_dir);
  put32(out, 0);
  put32(out, 4096);
  put32(out, first_minifat);
  put32(out, nminifat);
  put32(out, ndifat ? data_sectors + nfat : ENDOFCHAIN);
  put32(out, ndifat);
  for (uint32_t k = 0; k < 109; ++k) put32(out, k < nfat ? data_sectors + k : FREESECT);
  out += body;
  out += fat_bytes;
  out += difat;
  return out;
}

// An empty path gives the root itself, and the result may be a storage as well as a stream. Among
// siblings of equal name the last one wins. The pointer is good while the tree is unchanged.
const Node* find(const Node& root, const std::vector<std::string>& path) {
  const Node* at = &root;
  for (const std::string& name : path) {
    const Node* next = nullptr;
    for (const Node& k : at->kids)
      if (lower_ascii(k.name) == lower_ascii(name)) next = &k;
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

}  // namespace tw::cfb
