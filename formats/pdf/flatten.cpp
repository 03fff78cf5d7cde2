// Flattening text-bearing forms into the page stream, with their resource
// names mapped onto the page's.
#include "formats/pdf/flatten.h"

#include <algorithm>

#include "formats/pdf/content.h"

namespace tw::pdf {

namespace {

using K = Document::Kind;

// Replaces the forms that show text with their own operators, each wrapped in a saved state, a
// matrix and a clip. page_bytes parses the page and hands it to emit; emit calls form_bytes for
// such a form, and form_bytes calls emit again on the form's operators, one level deeper. Names
// inside a form with its own resources go through rename, which may add entries to the page's
// resources and keeps page_res_ and by_value_ in step with them. drop_names works from top_names,
// which emit fills, so it has to follow page_bytes.
constexpr const char* RES_CATS[] = {"Font", "XObject", "ExtGState", "ColorSpace", "Pattern", "Shading", "Properties"};
// Colour spaces that cs and CS may name without a resource entry. They are consulted only after
// rename has found nothing, so an entry of the same name in the form wins.
constexpr std::string_view DEVICE_CS[] = {"/G",       "/I",         "/RGB",        "/CMYK",       "/Indexed",
                                          "/Pattern", "/DeviceRGB", "/DeviceCMYK", "/DeviceGray"};

// Operators whose operand names a resource: which operand, and its category.
struct RenameOp {
  // A pattern name follows any colour components, hence `last`: in "0.5 0.2 /P1 scn" it is operand
  // 2. In "/Span /MC0 BDC" the resource is operand 1.
  std::string_view op;
  enum { first, second, last } place;
  const char* category;
};
// Each operator has one row, so emit stops at the first match. An operator missing here keeps its
// operands as written, so a new operator that names a resource needs a row.
constexpr RenameOp RENAME_OPS[] = {
    {"Tf", RenameOp::first, "Font"},        {"Do", RenameOp::first, "XObject"},
    {"gs", RenameOp::first, "ExtGState"},   {"cs", RenameOp::first, "ColorSpace"},
    {"CS", RenameOp::first, "ColorSpace"},  {"sh", RenameOp::first, "Shading"},
    {"scn", RenameOp::last, "Pattern"},     {"SCN", RenameOp::last, "Pattern"},
    {"BDC", RenameOp::second, "Properties"}, {"DP", RenameOp::second, "Properties"},
};

// An inline image whose dictionary names a colour space resource cannot be
// drawn in: its name would have to be mapped inside the image's own bytes.
bool names_colour_space(std::string_view image) {
  // A plain text search over all the bytes given, for the short and the long key.
  for (std::string_view key : {std::string_view("/CS"), std::string_view("/ColorSpace")}) {
    for (size_t at = image.find(key); at != std::string_view::npos; at = image.find(key, at + 1)) {
      size_t i = at + key.size();
      // Only a slash or a space may follow the short key: "/CS/Cs1" and "/CS /Cs1" go on to the
      // value.
      if (i < image.size() && key == "/CS" && image[i] != '/' && !is_cs_space(image[i])) continue;  // "/CSx"
      while (i < image.size() && is_cs_space(image[i])) ++i;
      if (i >= image.size() || image[i] != '/') continue;
      size_t end = i + 1;
      // The name ends at a space or a delimiter, so "/CS/Cs1/W 8" yields "Cs1".
      while (end < image.size() && !is_cs_space(image[end]) && std::string_view("()<>[]{}/%").find(image[end]) ==
                                                                    std::string_view::npos)
        ++end;
      std::string_view name = image.substr(i + 1, end - i - 1);
      // Here a prefix is enough, while the abbreviations below must match whole: "G" is passed
      // over, "G1" counts as a resource.
      if (name.rfind("Device", 0) == 0 || name.rfind("Indexed", 0) == 0) continue;
      if (name == "RGB" || name == "G" || name == "CMYK" || name == "I") continue;
      return true;
    }
  }
  return false;
}

// A name written back into a stream, escaping what a name cannot hold.
std::string written_name(const std::string& name) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char c : name) {
    // Taken as unsigned, a byte above 0x7F is caught here and its shift below stays within 0 to
    // 15: 0xE9 becomes "#E9", and "A B" becomes "/A#20B".
    if (c <= 0x20 || c >= 0x7F || c == '#' || std::string_view("()<>[]{}/%").find(static_cast<char>(c)) !=
                                                     std::string_view::npos) {
      out += '#';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Counts the saves a form leaves open: "q q Q" gives 1. "q Q Q" raises, because its last Q would
// restore the state that form_bytes saved around the form.
int balance_after(const std::vector<COp>& ops) {
  int balance = 0;
  for (const COp& op : ops) {
    if (op.op == "q") ++balance;
    if (op.op == "Q" && --balance < 0) throw CSError("unbalanced form");
  }
  return balance;
}

}  // namespace

Flatten::Flatten(Document& doc, int pno) : doc_(doc), pno_(pno), holder_(res_holder(doc, doc.page_obj(pno))) {
  for (const char* cat : RES_CATS) {
    auto& entries = page_res_[cat];
    entries = res_names(doc_, holder_, cat);
    // emplace keeps the first name when two entries share a value, so that is the name rename
    // offers for it.
    for (const ResName& r : entries) by_value_.emplace(std::make_pair(std::string(cat), r.value), r.name);
  }
  // Read once, before rename can add XObject entries: the page's own Do operators are looked up
  // among the original names.
  page_xobjs_ = res_entries(doc_, holder_, "Resources/XObject");
}

// Parses a form once and keeps its bytes beside the operators, since splicing needs both.
// References into a std::map survive later insertions, which has_text and form_bytes rely on while
// nested forms are added.
const std::vector<COp>& Flatten::form_ops(int xref) {
  auto it = forms_.find(xref);
  if (it == forms_.end()) {
    std::string bytes = doc_.stream(xref);
    std::vector<COp> ops = cs_parse(bytes);
    it = forms_.emplace(xref, std::make_pair(std::move(bytes), std::move(ops))).first;
  }
  return it->second.second;
}

bool Flatten::is_form(int xref) { return doc_.name(doc_.get(doc_.object(xref), "Subtype")) == "Form"; }

// Looks for a text-showing operator and follows Do into nested forms until one is found. A form
// without Resources looks its names up in the caller's map.
bool Flatten::has_text(int form_xref, int depth, const ResMap& xobjs) {
  auto memo = has_text_memo_.find(form_xref);
  if (memo != has_text_memo_.end()) return memo->second;
  has_text_memo_[form_xref] = false;  // a cycle of forms ends here
  pdf_obj* form = doc_.object(form_xref);
  ResMap own;
  bool has_res = doc_.get(form, "Resources") != nullptr;
  if (has_res) own = res_entries(doc_, form, "Resources/XObject");
  const ResMap& map = has_res ? own : xobjs;
  bool text = false;
  for (const COp& op : form_ops(form_xref)) {
    if (is_show_op(op.op)) {
      text = true;
      break;
    }
    // Forms nested past the depth limit are not entered and add no text to the answer.
    if (op.op != "Do" || depth >= MAX_FORM_DEPTH || op.args.size() != 1 || !op.args[0].is_name()) continue;
    auto it = map.find(decode_name(op.args[0].bytes));
    if (it != map.end() && is_form(it->second) && has_text(it->second, depth + 1, map)) {
      text = true;
      break;
    }
  }
  // Replaces the provisional false set above.
  has_text_memo_[form_xref] = text;
  return text;
}

// Passes no mapping, because the names in the page stream are already the page's own. With no form
// drawn in, the caller gets none instead of an unchanged copy.
std::optional<std::string> Flatten::page_bytes() {
  std::string data = doc_.page_content(pno_);
  std::vector<COp> ops = cs_parse(data);
  std::string out = emit(ops, data, nullptr, page_xobjs_, 0);
  if (count == 0) return std::nullopt;
  return out;
}

// Collects replacement text by operator index and lets splice merge it with the untouched bytes. A
// null mapping means the names need no translation.
std::string Flatten::emit(const std::vector<COp>& ops, std::string_view bytes, Mapping* mapping, const ResMap& xobjs,
                          int depth) {
  std::map<size_t, std::string> edits;
  for (size_t i = 0; i < ops.size(); ++i) {
    const COp& op = ops[i];
    if (op.op == "Do" && op.args.size() == 1 && op.args[0].is_name()) {
      auto it = xobjs.find(decode_name(op.args[0].bytes));
      // A form without text stays a Do operator; inside a mapped form it goes on to the table
      // below, where its name is mapped like any other.
      if (it != xobjs.end() && is_form(it->second) && has_text(it->second, 0, xobjs)) {
        // The line breaks keep the drawn-in text from running into the neighbouring tokens.
        edits[i] = "\n" + form_bytes(it->second, mapping, xobjs, depth) + "\n";
        // Only names painted by the page stream belong to its XObject dictionary; nested ones
        // belong to their form. A form painted twice is listed twice.
        if (depth == 0) top_names.push_back(it->first.substr(1));
        continue;
      }
    }
    if (!mapping) continue;
    if (op.op == "BI") {
      // The exception passes through page_bytes, so one such image gives up the flattening of the
      // whole page.
      if (names_colour_space(bytes.substr(op.start, op.end - op.start)))
        throw CSError("inline image with a named colour space");
      continue;
    }
    for (const RenameOp& r : RENAME_OPS) {
      if (r.op != op.op || op.args.empty()) continue;
      size_t at = r.place == RenameOp::first ? 0 : r.place == RenameOp::second ? 1 : op.args.size() - 1;
      // Numeric operands, as in "0.1 0.2 0.3 scn", and property lists written in place name no
      // resource and stay as they are.
      if (at >= op.args.size() || !op.args[at].is_name()) break;
      const std::string& written = op.args[at].bytes;
      // Resource lists hold names without the slash, while rename answers with it.
      std::optional<std::string> page_name = rename(*mapping, r.category, decode_name(written).substr(1));
      if (!page_name) {
        bool device = (op.op == "cs" || op.op == "CS") &&
                      std::find(std::begin(DEVICE_CS), std::end(DEVICE_CS), written) != std::end(DEVICE_CS);
        if (device) break;
        throw CSError("unknown resource in form");
      }
      // The name already means the same on the page, so the operator keeps its original bytes.
      if (decode_name(written) == *page_name) break;
      std::string text;
      // The whole operator is written again with one operand exchanged: "/F1 12 Tf" mapped to TWR0
      // starts with "/TWR0 " and ends with "Tf".
      for (size_t k = 0; k < op.args.size(); ++k)
        text += (k == at ? written_name(page_name->substr(1)) : cs_value(op.args[k])) + " ";
      edits[i] = "\n" + text + op.op + "\n";
      break;
    }
  }
  return splice(bytes, ops, edits);
}

std::string Flatten::form_bytes(int xref, Mapping* caller, const ResMap& caller_xobjs, int depth) {
  // Also ends a cycle of forms that paint each other, as each level passes depth + 1.
  if (depth > MAX_FORM_DEPTH) throw CSError("forms nested too deep");
  pdf_obj* form = doc_.object(xref);
  // Optional content can be hidden and a reference form stands for another document's page;
  // neither would survive being drawn in.
  if (doc_.get(form, "OC") || doc_.get(form, "Ref")) throw CSError("form with optional content / reference");
  bool has_res = doc_.get(form, "Resources") != nullptr;
  // A graphics state may set transparency that acts on the group as one object, which separate
  // painting operators would not reproduce.
  if (doc_.get(form, "Group") && has_res && !res_names(doc_, form, "ExtGState").empty())
    throw CSError("transparency group");
  Mapping* mapping = caller;
  // A form with its own resources gets its own name mapping; one without shares the caller's. The
  // mapping lives on the heap, so the pointer holds while nested forms grow the vector.
  if (has_res) {
    mappings_.push_back(std::make_unique<Mapping>(Mapping{xref, {}}));
    mapping = mappings_.back().get();
  }
  ResMap own;
  if (has_res) own = res_entries(doc_, form, "Resources/XObject");
  const ResMap& xobjs = has_res ? own : caller_xobjs;

  const std::vector<COp>& ops = form_ops(xref);
  std::string stream_bytes = forms_.at(xref).first;
  // Checked before any output is built, so an unbalanced form raises early.
  int open_saves = balance_after(ops);

  pdf_obj* bbox = doc_.resolve(doc_.get(form, "BBox"));
  // Gives an empty list unless the value is an array of exactly n numbers. An unusable BBox
  // therefore raises, while an unusable or absent Matrix falls back to the identity.
  auto numbers = [&](pdf_obj* arr, int n) {
    std::vector<double> out;
    if (doc_.kind(arr) != K::array || doc_.length(arr) != n) return out;
    for (int k = 0; k < n; ++k) {
      pdf_obj* v = doc_.resolve(doc_.item(arr, k));
      if (doc_.kind(v) != K::number) return std::vector<double>{};
      out.push_back(doc_.number(v));
    }
    return out;
  };
  std::vector<double> box = numbers(bbox, 4);
  if (box.empty()) throw CSError("form bbox");
  std::vector<double> matrix = numbers(doc_.resolve(doc_.get(form, "Matrix")), 6);
  if (matrix.empty()) matrix = {1, 0, 0, 1, 0, 0};
  // The corners may come in either order: [100 50 0 0] becomes "0 0 100 50 re".
  double x0 = std::min(box[0], box[2]), y0 = std::min(box[1], box[3]);
  double x1 = std::max(box[0], box[2]), y1 = std::max(box[1], box[3]);

  std::string out = "\nq\n";
  // The matrix has to come before the clip, because the box is given in the form's own
  // coordinates.
  for (size_t k = 0; k < 6; ++k) out += num(matrix[k]) + (k < 5 ? " " : " cm\n");
  out += num(x0) + " " + num(y0) + " " + num(x1 - x0) + " " + num(y1 - y0) + " re W n\n";
  out += emit(ops, stream_bytes, mapping, xobjs, depth + 1);
  // One Q more than the form left open, to close the q written above as well: with 2 open saves, 3
  // are written.
  for (int k = 0; k <= open_saves; ++k) out += "\nQ";
  out += "\n";
  ++count;
  return out;
}

// Finds the page's name for a resource of the form: the same name if it holds the same value, else
// another page name for that value, else a new entry. None means the form has no such entry, and
// that answer is cached too.
std::optional<std::string> Flatten::rename(Mapping& m, const std::string& category, const std::string& name) {
  auto key = std::make_pair(category, name);
  auto cached = m.cache.find(key);
  if (cached != m.cache.end()) return cached->second;

  std::optional<std::string> answer;
  pdf_obj* form = doc_.object(m.form);
  const ResName* entry = nullptr;
  std::vector<ResName> own = res_names(doc_, form, category);
  for (const ResName& r : own)
    if (r.name == name) entry = &r;
  if (entry) {
    auto& page = page_res_[category];
    auto same_name = std::find_if(page.begin(), page.end(), [&](const ResName& r) { return r.name == name; });
    auto by_value = by_value_.find({category, entry->value});
    if (same_name != page.end() && same_name->value == entry->value) {
      answer = "/" + name;
    } else if (by_value != by_value_.end()) {
      answer = "/" + by_value->second;
    } else {
      auto used = [&](const std::string& n) {
        return std::any_of(page.begin(), page.end(), [&](const ResName& r) { return r.name == n; });
      };
      std::string fresh = name;
      // Keeps the form's name if the page has it free. If F1 and TWR0 are both taken, the loop
      // passes them and settles on TWR1.
      for (int k = 0; used(fresh); ++k) fresh = "TWR" + std::to_string(k);
      pdf_obj* dict = doc_.resolve(doc_.get(form, ("Resources/" + category).c_str()));
      pdf_obj* value = nullptr;
      for (int k = 0, n = doc_.length(dict); k < n && !value; ++k)
        if (doc_.key_at(dict, k) == name) value = doc_.value_at(dict, k);
      put_res(doc_, holder_, category, fresh, value);
      // Both indexes must learn the new entry, so that the name counts as used and the next form
      // with the same value shares it.
      page.push_back(ResName{fresh, entry->kind, entry->value});
      by_value_.emplace(std::make_pair(category, entry->value), fresh);
      answer = "/" + fresh;
    }
  }
  m.cache.emplace(key, answer);
  return answer;
}

void Flatten::drop_names() {
  if (top_names.empty()) return;
  pdf_obj* page = doc_.page_obj(pno_);
  pdf_obj* res = doc_.resolve(doc_.get(holder_, "Resources"));
  if (doc_.kind(res) != K::dict) return;
  // Written to the page itself, since the holder may be a parent node whose resources serve other
  // pages.
  doc_.put(page, "Resources", res);  // a direct copy of the resources in effect
  pdf_obj* own = doc_.get(page, "Resources");
  pdf_obj* xobjs = doc_.get(own, "XObject");
  // A referenced dictionary may be shared, so it is put in place directly before names are removed
  // from it.
  if (doc_.kind(xobjs) == K::ref) {
    doc_.put(own, "XObject", doc_.resolve(xobjs));
    xobjs = doc_.get(own, "XObject");
  }
  if (doc_.kind(xobjs) != K::dict) return;
  for (const std::string& name : top_names) doc_.remove(xobjs, name);
}

}  // namespace tw::pdf
