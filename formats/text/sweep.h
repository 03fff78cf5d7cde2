// One file, one reading: a full name, e-mail address, phone number or social
// security number replaced in one place of a file is replaced everywhere else
// in it with the same stand-in, also where detection missed it and where the
// file writes it another way (surname first, in capitals, joined by "_", ".",
// "-" or "%20", without accents, as initial and surname, run together).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/text/field_engine.h"
#include "formats/text/value.h"
#include "formats/contract/file_stats.h"

namespace tw {

struct KnownValue {
  std::optional<std::u32string> stand_in;
  std::string etype;
};
using KnownValues = std::unordered_map<std::u32string, KnownValue>;

// Another way of writing a known full name.
struct Spelling {
  std::u32string text;
  bool surname_first = false;
  std::string kase;  // "same", "upper", "lower", "title" or "initial"
  std::u32string sep;
  std::string fold;  // "", "ascii" or "de"
};
struct NameSpelling {
  std::u32string name;
  Spelling how;
};
using Spellings = std::unordered_map<std::u32string, NameSpelling>;

// The sweep over all fields of one file; the last step of the field pipeline.
// `extra` adds values known from other parts of the same file (the blocks of
// a big table read one after another).
void _sweep_known(std::vector<Field>& fields, FileStats* stats, const FieldEngine& engine,
                  const KnownValues* extra = nullptr);

std::pair<KnownValues, Spellings> _known_names(const std::vector<Field>& fields, const FieldEngine& engine);
std::vector<std::u32string> _names_from_mailboxes(const std::vector<Field>& fields, const KnownValues& known);
std::vector<Spelling> _name_spellings(std::u32string_view name);
std::optional<std::u32string> _variant_fake(const FieldEngine& engine, std::u32string_view name,
                                            std::u32string_view stand_in, const Spelling& how);
std::u32string _apply_case(std::u32string_view text, std::string_view kase);
std::string _case_of(std::u32string_view word);
std::u32string _fold_name(std::u32string_view text, std::string_view fold);
void _sweep_joined(std::vector<Field>& fields, FileStats* stats, const FieldEngine& engine, KnownValues& known,
                   const KnownValues* extra = nullptr);

}  // namespace tw
