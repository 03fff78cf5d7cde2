// The per-file context of a legacy document: every piece of text an in-place
// format reads is planned through it. It reads a text after its context (the
// lines before a paragraph, a table cell's labels), finds a value known from
// one place of the file wherever else it recurs, makes the stand-ins of exact
// values (author fields, initials, identifiers), counts what was replaced and
// collects the file's warnings. A file is read twice through it: a dry pass
// that only learns, then the real pass that writes and counts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formats/contract/format_handler.h"
#include "formats/legacy/inner.h"
#include "formats/legacy/text_cache.h"

namespace tw {
class Pictures;
}

namespace tw::legacy {

// One planned change: offsets into the planned text, end exclusive.
struct Item {
  size_t start = 0, end = 0;
  std::u32string replacement;
  std::string etype;
  bool operator==(const Item&) const = default;
};
using Plan = std::vector<Item>;

// The stand-in of a text as a person, empty when there is none.
using PersonFake = std::function<std::u32string(std::u32string_view)>;

// Clean-up and propagation rules borrowed from the Office reading when they
// exist; an absent one does not apply.
struct Hooks {
  // The items with detector noise removed (an ISO week, a company's own tax
  // number), a greeting cut off a name and a given name written before a
  // found surname joined to it.
  std::function<Plan(std::u32string_view text, const Plan&, const PersonFake&)> clean_up;
  // Name parts learned anywhere in the file, added to a text's items.
  std::function<Plan(std::u32string_view text, const Plan&)> propagate;
  // Taught, when the real pass begins, every (text, person items) pair the
  // dry pass met, with the file's person stand-ins.
  std::function<void(const std::vector<std::pair<std::u32string, Plan>>&, const PersonFake&)> learn;
  // Whether a lower-case word is a given name; the name lexicon's when not
  // given. A lexicon that cannot be had leaves name lines as detection read
  // them.
  std::function<bool(std::u32string_view lower)> given_name;
};

// The Office handler's clean-up rules and its name propagator, new for each
// file.
Hooks office_hooks();

class Context {
 public:
  // `inner` runs embedded files; without it every embedded file fails.
  explicit Context(HandlerEngine& engine, InnerRunner inner = {}, Hooks hooks = {});

  HandlerEngine& engine() const { return engine_; }
  const InnerRunner& inner() const { return inner_; }
  // The picture seam pictures and drawings are read through; none when the
  // program gives none (every picture is then reported as not checked).
  Pictures* pictures() const { return pictures_; }
  void set_pictures(Pictures* pictures) { pictures_ = pictures; }
  bool dry() const { return dry_; }
  void set_dry(bool dry) { dry_ = dry; }
  // Ends the dry pass: counts and warnings cleared, propagation taught.
  void begin_real_pass();

  // The plan of a text read after `prefix` (a cell's labels; `fallback` when
  // the prefix itself holds personal data) or after `story` (the lines before
  // a paragraph). Counted in the real pass.
  Plan plan(std::u32string_view text, std::u32string_view prefix = {},
            const std::optional<std::u32string>& fallback = std::nullopt, std::u32string_view story = {});
  std::u32string redact(std::u32string_view text);
  // An identifier (bookmark, property or file name) planned as its words and
  // written back in its own style.
  Plan plan_slug(std::u32string_view text);
  std::u32string redact_slug(std::u32string_view text);
  // `redact`, and for a single unchanged token shaped like an identifier
  // (holding "-", "_", "." or a lower-case letter before a capital) the
  // identifier reading.
  std::u32string redact_word(std::u32string_view text);
  // A field holding exactly one value of `etype`.
  std::u32string force(std::u32string_view value, std::string_view etype = "PERSON");
  // A field naming who wrote or edited something.
  std::u32string author(std::u32string_view value);
  // Initials beside an author, made to match the author's stand-in.
  std::u32string initials(std::u32string_view value, std::optional<std::u32string_view> owner = std::nullopt);
  void remember(std::u32string_view value, std::string_view etype);
  // A value withdrawn as an organisation's own data: no longer found again
  // elsewhere in the file, and never remembered again.
  void keep_as_org(std::u32string_view value);
  // The values this file replaced and finds again everywhere: (value as
  // written, type).
  std::vector<std::pair<std::u32string, std::string>> known_values() const;

  // What a trial reading may change: the known values, the names learned for
  // propagation, the persons met and the counts. A trial takes a snapshot
  // and restores it, so it leaves no trace.
  struct Snapshot;
  Snapshot snapshot() const;
  void restore(Snapshot saved);
  // The stand-in of an exact value, recorded with the run in the real pass.
  std::u32string fake(std::u32string_view value, std::string_view etype);

  // The arguments of a `plan` call asked for ahead of it.
  struct Ask {
    std::u32string text, prefix;
    std::optional<std::u32string> fallback;
    std::u32string story;
    // The table column of a cell read under its header.
    std::optional<uint32_t> column;
  };
  // Detects at once every text the readings of `asks` will need, the way
  // the Office handler plans a workbook's cells: long columns of cells read
  // behind their labels are settled from samples by their shapes, the rest
  // detected, when there are many in batches run as tasks of the run's pool.
  // The `plan` calls that follow find them ready.
  void plan_ahead(const std::vector<Ask>& asks);
  // The reading `plan` starts from: the text's finds in its context, with
  // nothing remembered, counted or found again.
  Plan reading(const Ask& ask);

  // The filtered detection of a text, cached; nothing counted.
  const Plan& detect(std::u32string_view text);
  // Whether a text holds personal data: a known value or a find; more than
  // PROBE_LIMIT characters always does.
  bool has_pii(const std::vector<std::u32string>& texts);

  void warn(const std::string& warning);
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Marks content kept without being checked: the file is then "unsupported".
  void unchecked(const std::string& what);
  void count(const std::string& etype, long long n = 1);
  // A picture was read by text recognition, `boxes` areas of it covered.
  void pictures_read(long long boxes);
  // Adds a nested file's counts, message and unchecked state.
  void merge_inner(const FileStats& inner, const std::string& message_prefix = "");
  // The file's record: counts, the distinct warnings joined, "unsupported"
  // when something stayed unchecked.
  FileStats stats() const;

  static constexpr size_t PROBE_LIMIT = 400000;

 private:
  void settle_columns(const std::vector<Ask>& asks);
  // Detects together the texts not detected yet.
  void detect_all(const std::vector<std::u32string>& texts);
  Plan read(std::u32string_view text, std::u32string_view prefix, const std::optional<std::u32string>& fallback,
            std::u32string_view story);
  std::pair<Plan, bool> with_prefix(std::u32string_view text, std::u32string_view prefix);
  Plan with_story(std::u32string_view text, std::u32string_view story);
  // A text's detection with the address lines settled.
  Plan bare(std::u32string_view text);
  // Settles the address lines of the items of the text that starts at `n`
  // of `joined`: a company's street written on one line is withdrawn (its
  // span returned as kept), a person's street line detection missed above a
  // found town is added whole.
  std::vector<std::pair<size_t, size_t>> address_fix(std::u32string_view joined, size_t n, Plan& items);
  // A capitalised given name alone before a found surname on its line joins
  // the name, even when it is also an ordinary word.
  void given_on_name_line(std::u32string_view text, Plan& items);
  // `fake` as a person, empty when the stand-in is the value itself.
  PersonFake person_fake();
  void add_known(std::u32string_view text, Plan& items);
  // The text as name propagation reads it: the spans a company keeps (those
  // in `company`, which the reading withdrew, and an address written after a
  // company's name) blanked out, offsets unchanged.
  std::u32string company_hidden(std::u32string_view text, std::u32string_view story, const Plan& items,
                                std::vector<std::pair<size_t, size_t>> company);
  void add_home_paths(std::u32string_view text, Plan& items);

  HandlerEngine& engine_;
  InnerRunner inner_;
  Hooks hooks_;
  Pictures* pictures_ = nullptr;
  bool ocr_ = false;
  long long boxes_ = 0;
  bool dry_ = false;
  std::vector<std::pair<std::string, long long>> counts_;
  std::vector<std::string> warnings_;
  std::vector<std::string> unchecked_;
  std::vector<std::string> notes_;
  Json carried_ = Json::object();  // gap lists and flags of nested files
  bool inner_unsupported_ = false;
  // Lower-cased value -> (value, type): values found again everywhere.
  std::map<std::u32string, std::pair<std::u32string, std::string>> known_;
  std::set<std::u32string> org_kept_;
  using KnownEntry = std::pair<const std::u32string, std::pair<std::u32string, std::string>>;
  // The keys of the known values as a tree of their characters: a text is
  // followed from a word start only as far as some key still matches it.
  struct KeyTree {
    std::vector<const KnownEntry*> value = {nullptr};        // per node, the root first
    std::unordered_map<std::uint64_t, std::uint32_t> next;  // (node, character) -> node
    void add(const KnownEntry& entry);
  };
  KeyTree index_;
  bool index_stale_ = false;
  std::vector<std::pair<std::u32string, std::u32string>> persons_;
  std::unordered_set<std::u32string> person_names_;  // the first of each pair in persons_
  std::vector<std::pair<std::u32string, Plan>> learned_;
  // Detections by text, looked up by view, so a text already read costs no
  // copy.
  TextCache<Plan> cache_;
  // While readings are only gathered: the texts whose detection they wait for.
  std::vector<std::u32string>* waiting_ = nullptr;
  // The spans of the text being planned that its reading withdrew as part of
  // a company's address (a street or town read as a person).
  std::vector<std::pair<size_t, size_t>> company_spans_;
};

struct Context::Snapshot {
  std::map<std::u32string, std::pair<std::u32string, std::string>> known;
  std::vector<std::pair<std::u32string, std::u32string>> persons;
  size_t learned = 0;
  std::vector<std::pair<std::string, long long>> counts;
};

// The lines before a paragraph in its story (a body, a header, a cell, a
// note), made anew for each reading of a document.
class Story {
 public:
  // At most the last 3 lines (300 characters) seen under `key` before this
  // text, each followed by a line feed; then `text` joins them.
  std::u32string next(std::uint64_t key, std::u32string_view text);

 private:
  // The last 3 lines of a story, oldest first, in slots reused as lines come
  // and go.
  struct Lines {
    std::u32string slot[3];
    size_t first = 0, count = 0;
    // The line `k` places back from the newest.
    const std::u32string& back(size_t k) const { return slot[(first + count - 1 - k) % 3]; }
    void push(std::u32string_view line);
  };
  std::map<std::uint64_t, Lines> lines_;
  std::u32string fed_;  // the paragraph with its line separators made line feeds
};

// Cuts each item's stand-in over the formatting runs of the characters it
// replaces: the first character of each run gets that run's share, the rest
// of the run becomes empty; a fixed character (a tab, a line break) cannot
// take text, and its share moves to the previous edited run. Returns the new
// text per character index and the fixed characters to drop.
std::pair<std::map<size_t, std::u32string>, std::set<size_t>> plan_runs(std::u32string_view text,
                                                                       const std::vector<size_t>& run_of,
                                                                       const std::vector<bool>& fixed,
                                                                       const Plan& plan);

}  // namespace tw::legacy
