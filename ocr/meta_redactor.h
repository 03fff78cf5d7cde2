// The metadata redactor of one picture file: every text value its metadata
// carries goes through the run's engine and gets the folder's stand-ins,
// counted by type. A field that names a person is read a second time behind
// a label, and replaced whole when it still looks like a bare name. An XMP
// packet is read value by value, its person properties as such fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/contract/format_handler.h"
#include "formats/pictures/redactor.h"

namespace tw::ocr {

class MetaRedactor : public pictures::TextRedactor {
 public:
  explicit MetaRedactor(HandlerEngine& engine) : engine_(engine) {}
  std::string text(std::string_view value, bool person) override { return redact(value, person); }
  std::string markup(std::string_view value) override;
  void dropped(std::string_view what, std::string_view why) override;
  // Values replaced, by type, in the order the types were met.
  const TypeCounts& counts() const { return counts_; }
  long long total() const;
  // Notes for the file's record: one per kind of block left out.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::string redact(std::string_view value, bool person);
  std::vector<Replacement> person_field(const std::u32string& value, std::vector<Replacement> reps);

  HandlerEngine& engine_;
  TypeCounts counts_;
  std::vector<std::string> notes_;
};

}  // namespace tw::ocr
