// Drawing a page's text-bearing form XObjects straight into its content
// stream (state saved, the form's matrix applied, clipped to its box, its
// resources merged into the page's), so text that lay inside a form can be
// edited in the page stream. Everything else is copied byte for byte.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/pdf/content_syntax.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/resources.h"

namespace tw::pdf {

class Flatten {
 public:
  Flatten(Document& doc, int pno);

  // The page's content with every text-bearing form drawn in, or none when
  // no form was; raises CSError. Resource entries the forms need are added
  // to the page's resources as a side effect.
  std::optional<std::string> page_bytes();
  // After the flattened content was accepted: the page gets its own copy of
  // its resources without the forms it no longer paints.
  void drop_names();
  // Whether the form, or a form it paints, shows text.
  bool has_text(int form_xref) { return has_text(form_xref, 0, page_xobjs_); }

  int count = 0;                       // forms drawn in so far
  std::vector<std::string> top_names;  // forms painted by the page stream itself, drawn in

 private:
  struct Mapping {
    int form = 0;
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> cache;
  };
  bool has_text(int form_xref, int depth, const ResMap& xobjs);
  std::string emit(const std::vector<COp>& ops, std::string_view bytes, Mapping* mapping, const ResMap& xobjs,
                   int depth);
  std::string form_bytes(int xref, Mapping* caller, const ResMap& caller_xobjs, int depth);
  std::optional<std::string> rename(Mapping& m, const std::string& category, const std::string& name);
  const std::vector<COp>& form_ops(int xref);
  bool is_form(int xref);

  Document& doc_;
  int pno_;
  pdf_obj* holder_;
  ResMap page_xobjs_;
  std::map<std::string, std::vector<ResName>> page_res_;                 // category -> entries
  std::map<std::pair<std::string, std::string>, std::string> by_value_;  // (category, value) -> page name
  std::map<int, std::pair<std::string, std::vector<COp>>> forms_;        // bytes and operators
  std::map<int, bool> has_text_memo_;
  std::vector<std::unique_ptr<Mapping>> mappings_;
};

}  // namespace tw::pdf
