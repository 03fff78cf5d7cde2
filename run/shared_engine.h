// The engine every format handler of a run receives: one Engine shared by all
// file threads, text handed over in composed form and mapped back, and a
// memory of everything the run replaced (`seen`), so names, contents and later
// passes agree with one another. Detection and stand-in making (both safe to
// run in parallel) run outside its lock, which guards only the shared state:
// the plan memo, `seen`, the person case map and the per-file notes.
#pragma once

#include <atomic>
#include <deque>
#include <iterator>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/digest.h"
#include "core/interned.h"
#include "core/types.h"
#include "detect/registry.h"
#include "formats/contract/format_handler.h"
#include "formats/contract/member_namer.h"
#include "run/audit_report.h"
#include "run/engine.h"
#include "run/org_scan.h"
#include "formats/contract/liveness.h"

namespace tw {

// A map that remembers the order in which its keys were first added; the
// first value a key gets stays. Every addition gets a serial number that no
// removal changes, so "what was added since" never depends on positions.
//
// A run of distinct people remembers hundreds of thousands of values, so the
// keys are packed one after another in one buffer (as `Interned` packs them),
// a value is the number of its text among the few the map holds, and one
// open-addressed table finds a key: some 40 bytes a short value, where a
// vector of string pairs with a hash index took about 200. An entry is never
// moved: a removed one is only marked, so its serial is its place.
class SeenMap {
 public:
  using Item = std::pair<std::u32string, std::string>;

  // False when the key was there already (its value is kept).
  bool add(const std::u32string& key, const std::string& value);
  // Removes a key (a handler that withdraws a value it recorded).
  bool erase(const std::u32string& key);
  // The key's value, valid as long as the map.
  const std::string* find(const std::u32string& key) const;
  size_t size() const { return live_; }

  // The entries from one place on in order of addition, each made when read;
  // valid until the map next changes.
  class Range {
   public:
    class iterator {
     public:
      using iterator_category = std::input_iterator_tag;
      using value_type = Item;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = Item;
      iterator(const SeenMap* map, size_t at) : map_(map), at_(map->next_live(at)) {}
      Item operator*() const { return map_->item(at_); }
      iterator& operator++() {
        at_ = map_->next_live(at_ + 1);
        return *this;
      }
      iterator operator++(int) {
        iterator was = *this;
        ++*this;
        return was;
      }
      bool operator==(const iterator& o) const { return at_ == o.at_; }
      bool operator!=(const iterator& o) const { return at_ != o.at_; }

     private:
      const SeenMap* map_;
      size_t at_;
    };
    Range(const SeenMap* map, size_t from) : map_(map), from_(from) {}
    iterator begin() const { return {map_, from_}; }
    iterator end() const { return {map_, map_->types_.size()}; }
    bool empty() const { return begin() == end(); }
    size_t size() const { return static_cast<size_t>(std::distance(begin(), end())); }
    Item operator[](size_t k) const { return *std::next(begin(), static_cast<std::ptrdiff_t>(k)); }
    operator std::vector<Item>() const { return {begin(), end()}; }

   private:
    const SeenMap* map_;
    size_t from_;
  };
  Range items() const { return {this, 0}; }

  // The serial the next addition gets; entries added from now on are
  // added_since(mark()).
  unsigned long long mark() const { return types_.size(); }
  Range added_since(unsigned long long mark) const { return {this, static_cast<size_t>(mark)}; }

 private:
  static constexpr uint16_t GONE = 0xFFFF;
  size_t next_live(size_t at) const {
    while (at < types_.size() && types_[at] == GONE) ++at;
    return at;
  }
  Item item(size_t at) const;
  std::string_view packed(size_t at) const;
  // The entry of a live key packed as `bytes`, or none.
  std::optional<size_t> position(std::string_view bytes) const;
  void grow();

  std::string bytes_;                  // every key packed, in order of addition
  std::vector<uint64_t> ends_;         // per entry, the end of its key's bytes
  std::vector<uint16_t> types_;        // per entry, its value's number; GONE once removed
  std::deque<std::string> values_;     // the values by number (a deque: they never move)
  std::vector<uint32_t> slots_;        // entry + 1 by hash of its bytes; 0 when free
  size_t used_ = 0, live_ = 0;         // slots taken, entries not removed
  mutable std::string scratch_;
};

inline constexpr size_t PLAN_MEMO_CHARS = 32'000'000;

// What the copies did to partner firms: pair key ("pryce & lindahl", lower
// case, NFC) -> partner word in lower case -> the word the copy wrote.
using FirmRecord = std::map<std::u32string, std::map<std::u32string, std::u32string>>;

class SharedEngine : public HandlerEngine, public MemberNaming {
 public:
  explicit SharedEngine(Engine& engine);
  ~SharedEngine();

  Engine& wrapped() { return engine_; }
  const std::string& key() const { return engine_.key(); }
  const std::filesystem::path& debug_path() const { return engine_.debug_path(); }
  // The lock of the shared state (re-entrant, held only briefly, never while
  // detection or a stand-in maker runs); code that reads or changes `seen`
  // while files are read holds it.
  BeatLock& lock() { return lock_; }

  // The replacements of a text in order of start; every replaced value is
  // remembered in `seen`.
  std::vector<Replacement> plan(std::u32string_view text) override;
  // The spans of a text in order of start; nothing is remembered.
  std::vector<Span> spans(std::u32string_view text) override;
  std::u32string redact(std::u32string_view text);
  // The stand-in one exact value gets: the same a detected span of it gets in
  // plan(). A lower-case person name gets the stand-in of its capitalised form
  // in lower case; a dotted name keeps its dots.
  std::u32string replace_value(std::u32string_view value, std::string_view etype) override;
  // The stand-in maker's answer for the composed value, without the case work.
  std::u32string pseudo_replace(std::u32string_view value, std::string_view etype) override;

  // Records one replaced value (the first type a value gets stays).
  void remember(const std::u32string& value, const std::string& etype) override;
  // The person values remembered for the calling thread's file.
  std::set<std::u32string> file_persons() override;
  std::vector<std::u32string> file_name_persons() override;
  std::vector<std::u32string> run_person_names() override;
  void remember_person(const std::u32string& name) override;
  // `seen` read and changed under the lock.
  std::vector<std::pair<std::u32string, std::string>> values_seen() override;
  void forget(const std::u32string& value) override;
  // The run's name fitting (run/name_fit.h), which defines it.
  std::u32string name_part(std::u32string_view name, bool is_file, FileStats* stats) override;
  void forget_file(const std::string& rel);

  // The stand-in tally of the audit report: when on, every stand-in made
  // while a file is read is counted for that file (the stand-in maker of the
  // run options reports each one here).
  bool tally_standins = false;
  void on_standin(const std::string& etype, const std::u32string& standin);
  // The file's tally, removed from the engine.
  StandinTally take_standins(const std::string& rel);

  // While on, each file's capitalised words that no replacement touched,
  // its words in lower case that could stand as a name's word
  // (PersonRegistry::may_stand_in_lower_case) and no replacement touched, and its
  // multi-word person values are noted, for the run's second reading.
  std::atomic<bool> record_open{false};
  struct OpenWords {
    std::set<std::u32string> open, wrote;
  };
  // The file's notes, removed from the engine.
  OpenWords take_open(const std::string& rel);
  // The file's notes, left in the engine (a worker sends them with the
  // file's end, so that a fresh worker can still read the file again).
  OpenWords open_of(const std::string& rel);
  // Notes an earlier worker made, added to the file's own.
  void put_open(const std::string& rel, OpenWords notes);

  // The second reading: while set, every text gets a person item for each
  // place the folder's registry names a person that nothing else covers,
  // leaving out, per file, the names the file writes in full itself (`skip`,
  // by relative path). Set before the second reading's threads start and
  // cleared after they end, so it is read without the lock.
  void set_registry(std::shared_ptr<const PersonRegistry> registry, std::map<std::string, PersonRegistry::Keys> skip);

  // Run state the folder run fills and handlers read.
  SeenMap seen;
  // `seen` as it stood after the name pass: set before any file is read and
  // never changed while files are read (so read without the lock).
  SeenMap name_values;
  Renames renames;  // none: ambiguous
  const Renames& file_renames() const override { return renames; }
  // The run's organisation and brand words, learned before any file is read
  // and never changed while files are read (so read without the lock).
  // Applying it builds the patterns of its phrase lists once.
  void set_vocabulary(OrgVocabulary vocabulary);
  const OrgVocabulary& learned() const { return vocabulary_; }
  const std::set<std::u32string>& org_words() const override { return vocabulary_.org_words; }
  const std::set<std::u32string>& brand_words() const override { return vocabulary_.brand_words; }
  const RunOptionsView* options() const override;
  // Appends the pair to the debug-mapping file when the run has one.
  void note_mapping(std::u32string_view original, std::u32string_view replacement, std::string_view etype) override;
  // Patterns of the learned phrases and partner pairs; none when none were learned.
  const Regex* org_phrase_rx() const { return org_phrase_rx_.get(); }
  const Regex* name_phrase_rx() const { return name_phrase_rx_.get(); }
  const Regex* firm_pair_rx() const { return firm_pair_rx_.get(); }
  // Filled after the run from the copies, read by the renames after it.
  FirmRecord firm_pairs;
  // A namer that gives an archive's member names the second look of the
  // renames after the run (run/known_values.cpp, which defines it).
  std::unique_ptr<MemberNamer> member_namer() override;

 private:
  std::vector<Replacement> settled_plan(std::u32string_view text);
  // The checks every plan and every list of spans passes, with the
  // vocabulary: names before labels, register rows, organisation persons,
  // document-type words, organisation phrases, labelled fields. The makers
  // build items of the mode: narrow(item, a, b), person(a, b) and
  // ident(a, b) (optional items), merge(x, y).
  template <class Item, class Narrow, class Person, class Ident, class Merge>
  std::vector<Item> settle(std::u32string_view text, std::vector<Item> items, Narrow narrow, Person person,
                           Ident ident, Merge merge) const;
  // The wrapped engine's spans, read on the composed form and mapped back.
  std::vector<Span> plain_spans(std::u32string_view text) const;
  template <class Item>
  void note_open(std::u32string_view text, const std::vector<Item>& items);
  template <class Item, class Make>
  void add_registry_items(std::u32string_view text, std::vector<Item>& items, Make make);
  std::u32string fresh_standin(std::u32string_view value, std::string_view etype);
  // A value to remember with its case key (the case-folded form of a person
  // value that is not all lower case, else empty), made outside the lock so
  // that only the maps' own updates (`record`, under it) are serial.
  struct Noted {
    std::u32string value;
    std::string etype;
    std::u32string folded;
  };
  static Noted note(std::u32string value, const std::string& etype);
  void record(const Noted& n);
  std::u32string replace_cased(std::u32string_view value, std::string_view etype);
  bool realistic();  // the run's stand-ins are realistic (no options, or that style)

  Engine& engine_;
  // The wrapped engine's options seen through the handlers' contract.
  class OptionsView : public RunOptionsView {
   public:
    explicit OptionsView(const Engine& engine) : engine_(engine) {}
    bool neutral() const override;
    bool has_rules() const override;
    bool group_on(std::string_view group) const override;
    std::optional<std::string> group_of(std::string_view etype) const override;
    std::vector<std::pair<size_t, size_t>> keep_spans(std::u32string_view text) const override;
    bool kept(std::u32string_view value) const override;
    std::vector<Span> rule_spans(std::u32string_view text) const override;

   private:
    const Engine& engine_;
  };
  OptionsView options_view_{engine_};
  BeatLock lock_;
  OrgVocabulary vocabulary_;
  // Patterns of the learned organisation phrases, brand phrases and partner
  // pairs; none for an empty list.
  std::shared_ptr<const Regex> org_phrase_rx_, name_phrase_rx_, firm_pair_rx_;
  std::shared_ptr<const PersonRegistry> registry_;
  std::map<std::string, PersonRegistry::Keys> skip_;
  // The plan memo holds, by the text's digest, each replacement's place and
  // the numbers of its stand-in and type; the original is the text's own
  // piece. Whole batch texts and full replacement records would otherwise
  // hold several times PLAN_MEMO_CHARS characters.
  struct MemoItem {
    size_t start, end;
    uint32_t stand_in, etype;
  };
  std::optional<std::vector<Replacement>> memo_find(std::u32string_view text, const Digest& key) const;
  static bool memo_keeps(std::u32string_view text, const std::vector<Replacement>& reps);
  void memo_store(std::u32string_view text, const Digest& key, const std::vector<Replacement>& reps);
  std::unordered_map<Digest, std::vector<MemoItem>, DigestHash> memo_;
  Interned<std::u32string> memo_stand_ins_;
  Interned<std::string> memo_etypes_;
  size_t memo_chars_ = 0;
  std::unordered_map<std::u32string, std::u32string> person_case_;
  std::map<std::string, std::set<std::u32string>> file_persons_;
  std::map<std::string, StandinTally> standins_;
  std::map<std::string, OpenWords> open_;
};

// A run's engine over `engine` that already knows what a folder taught, for
// tools that score detection the way a folder run sees it.
std::unique_ptr<HandlerEngine> taught_engine(Engine& engine, OrgVocabulary vocabulary);

}  // namespace tw
