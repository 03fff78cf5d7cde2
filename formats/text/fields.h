// Field detection: the one pipeline every text-family format runs over the
// values of a file. Values are prepared (stray bytes, escapes, hidden
// characters), read by the engine in batches of "label: value" text so that a
// label gives detection its context without being replaced, identical values
// are detected once and large groups of like values by samples.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/interned.h"
#include "formats/contract/file_stats.h"
#include "formats/text/field_engine.h"
#include "formats/text/value.h"

namespace tw {

inline constexpr size_t BATCH_CHARS = 20000;
inline constexpr std::u32string_view SEP = U"\n\n";
inline constexpr size_t SAMPLE_MIN = 24;
inline constexpr size_t SAMPLE_N = 6;
inline constexpr size_t CHUNK_LIMIT = BATCH_CHARS / 2;

// Fills `result` of every field: detection, then the file-level passes, the
// format's records and column step, and the sweep of known values. `table`
// tells that the fields are the cells of a table with a header row.
void redact_fields(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats, bool table = false,
                   const ColumnStep& columns = {}, const RecordStep* records = nullptr);

namespace detail {

// What a visit does with its field: a reference to the caller's own code,
// valid for the visit. Fields are visited several times each, and a
// std::function made for every visit allocated for most of them.
class FieldUse {
 public:
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, FieldUse>)
  FieldUse(const F& use)
      : use_(&use), call_([](const void* u, const Field& f) { (*static_cast<const F*>(u))(f); }) {}
  void operator()(const Field& f) const { call_(use_, f); }

 private:
  const void* use_;
  void (*call_)(const void*, const Field&);
};

// Reaches field i, ready for detection, for the length of one call of `use`.
// A visitor may make the field anew on every visit and let it go afterwards,
// so that the fields of a big text are never all held at once.
using FieldVisitor = std::function<void(size_t i, FieldUse use)>;

// The edits of every field of a file, held compactly: positions, the index
// of the stand-in among the file's distinct stand-ins and of the entity type.
// A big log has a field and an edit or two per line, so full edit records
// would outweigh the file.
class FieldEdits {
 public:
  explicit FieldEdits(size_t fields = 0) : spans_(fields) {}
  void set(size_t field, const std::vector<Edit>& edits);
  // The same edits as an earlier field (a duplicate), without a copy.
  void share(size_t field, size_t from) { spans_[field] = spans_[from]; }
  std::vector<Edit> of(size_t field) const;
  // Whether `edits` are the field's edits, in order; nothing is unpacked.
  bool same(size_t field, const std::vector<Edit>& edits) const;
  bool none(size_t field) const { return spans_[field].count == 0; }

 private:
  struct Span {
    uint32_t first = 0, count = 0;
  };
  struct Packed {
    size_t start, end;
    uint32_t stand_in, etype;
  };
  std::vector<Span> spans_;
  std::vector<Packed> packed_;
  Interned<std::u32string> stand_ins_;
  Interned<std::string> etypes_;
};

// The pipeline's choice, sampling, batches and duplicates over `count`
// prepared fields reached through `visit`: the edits of every field, each
// counted in `stats`.
FieldEdits _detect_fields(const FieldEngine& engine, size_t count, const FieldVisitor& visit, FileStats* stats);

// The preparation steps every field goes through before detection.
void _prepare(Field& field, FileStats* stats);

// What follows detection in `redact_fields`: the file-level passes, the
// records and column step, and the sweep of known values. A format that
// detects its fields through a visitor runs it over the fields it holds.
void _after_detection(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats, bool table,
                      const ColumnStep& columns, const RecordStep* records);

std::u32string _label_prefix(const std::optional<std::u32string>& label);
std::u32string _shape(std::u32string_view text);
std::vector<std::u32string> _split_long(const std::vector<std::u32string>& lines, size_t limit);
// The lengths of the pieces `_split_long` cuts one line into.
std::vector<size_t> _split_sizes(std::u32string_view line, size_t limit);
// End of the line that starts at `from`, its line end included.
size_t line_end(std::u32string_view text, size_t from);
// Lines of a text with their line ends kept (LF, CR LF, CR and the other
// Unicode line separators).
std::vector<std::u32string> split_keep_ends(std::u32string_view text);
std::vector<std::u32string> _line_chunks(std::u32string_view text, size_t limit = CHUNK_LIMIT);
// The lengths of the chunks `_line_chunks` cuts, in order.
std::vector<size_t> _line_chunk_sizes(std::u32string_view text, size_t limit = CHUNK_LIMIT);
std::vector<Edit> _solo(const FieldEngine& engine, const Field& field);

}  // namespace detail
}  // namespace tw
