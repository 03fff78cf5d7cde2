// Resource lookups and additions for pages and forms.
#include "formats/pdf/resources.h"

#include <set>

#include "formats/pdf/content_syntax.h"
#include "formats/pdf/font_info.h"

namespace tw::pdf {

namespace {

using K = Document::Kind;

// Follows a reference if there is one and gives null for whatever is not a dictionary in the end,
// so callers can treat a missing and a malformed category alike.
pdf_obj* as_dict(const Document& doc, pdf_obj* v) {
  if (!v) return nullptr;
  if (doc.kind(v) == K::ref) v = doc.resolve(v);
  return doc.kind(v) == K::dict ? v : nullptr;
}

constexpr int MAX_FORM_DEPTH_FOR_FONTS = 16;

void collect_fonts(const Document& doc, pdf_obj* holder, int depth, std::set<int>& seen_holders,
                   std::vector<PageFont>& out, std::set<std::pair<int, std::string>>& seen_fonts) {
  // Forms reached from the page's holder count up from depth 0, and nesting beyond the limit adds
  // no fonts.
  if (!holder || depth > MAX_FORM_DEPTH_FOR_FONTS) return;
  pdf_obj* fonts = as_dict(doc, doc.get(holder, "Resources/Font"));
  for (int i = 0, n = doc.length(fonts); i < n; ++i) {
    pdf_obj* v = doc.value_at(fonts, i);
    int xref = doc.xref_of(v);
    // Fonts written directly in the dictionary have no object number to report and are passed
    // over.
    if (!xref) continue;
    std::string res = doc.key_at(fonts, i);
    // The key is the pair of object and name, so one font under two names gives two entries, while
    // the same pair met again in another form gives none.
    if (!seen_fonts.insert({xref, res}).second) continue;
    pdf_obj* font = doc.resolve(v);
    std::string enc = doc.name(doc.get(font, "Encoding"));
    out.push_back(PageFont{xref, doc.name(doc.get(font, "BaseFont")), res, enc});
  }
  pdf_obj* xobjs = as_dict(doc, doc.get(holder, "Resources/XObject"));
  for (int i = 0, n = doc.length(xobjs); i < n; ++i) {
    pdf_obj* v = doc.value_at(xobjs, i);
    int xref = doc.xref_of(v);
    // Marking the object before descending means a form shared by several holders, or one that
    // lists itself, is visited once.
    if (!xref || !seen_holders.insert(xref).second) continue;
    pdf_obj* form = doc.resolve(v);
    if (doc.name(doc.get(form, "Subtype")) != "Form") continue;
    collect_fonts(doc, form, depth + 1, seen_holders, out, seen_fonts);
  }
}

}  // namespace

pdf_obj* res_holder(const Document& doc, pdf_obj* obj) {
  // The bound ends the climb when Parent links form a loop. The result may still lack Resources,
  // if no ancestor reached has them or Parent is not a reference.
  for (int step = 0; step < MAX_PARENT_STEPS; ++step) {
    if (doc.get(obj, "Resources")) return obj;
    pdf_obj* parent = doc.get(obj, "Parent");
    if (doc.kind(parent) != K::ref) return obj;
    obj = doc.resolve(parent);
  }
  return obj;
}

ResMap res_entries(const Document& doc, pdf_obj* holder, const char* path) {
  ResMap out;
  try {
    pdf_obj* dict = as_dict(doc, doc.get(holder, path));
    for (int i = 0, n = doc.length(dict); i < n; ++i) {
      int xref = doc.xref_of(doc.value_at(dict, i));
      // The slash is put in front so that keys match name operands passed through decode_name;
      // emplace keeps the first entry if a key repeats.
      if (xref) out.emplace("/" + doc.key_at(dict, i), xref);
    }
  } catch (const PdfError&) {
    // Odd data gives what could be read.
  }
  return out;
}

// Unlike res_entries this keeps direct values too, with their kind, and an error midway returns
// the entries read before it.
std::vector<ResName> res_names(const Document& doc, pdf_obj* holder, const std::string& category) {
  std::vector<ResName> out;
  try {
    pdf_obj* dict = as_dict(doc, doc.get(holder, ("Resources/" + category).c_str()));
    for (int i = 0, n = doc.length(dict); i < n; ++i) {
      pdf_obj* v = doc.value_at(dict, i);
      out.push_back(ResName{doc.key_at(dict, i), doc.kind(v), doc.object_text(v)});
    }
  } catch (const PdfError&) {
  }
  return out;
}

// Where Resources or the category is a reference, the entry goes into the object referred to, so
// everything else that shares that object gets it as well.
void put_res(Document& doc, pdf_obj* holder, const std::string& category, const std::string& name, pdf_obj* value) {
  pdf_obj* res = doc.get(holder, "Resources");
  if (!res) {
    doc.put_new_dict(holder, "Resources");
    // The new dictionary is fetched again because the code below needs the object now stored in
    // the holder.
    res = doc.get(holder, "Resources");
  }
  if (doc.kind(res) == K::ref) res = doc.resolve(res);
  if (doc.kind(res) != K::dict) throw CSError("resources");
  pdf_obj* cat = doc.get(res, category.c_str());
  K kind = doc.kind(cat);
  if (kind == K::ref) {
    cat = doc.resolve(cat);
    if (doc.kind(cat) != K::dict) throw CSError("resources");
  } else if (kind == K::absent) {
    doc.put_new_dict(res, category);
    cat = doc.get(res, category.c_str());
  } else if (kind != K::dict) {
    throw CSError("resources");
  }
  doc.put(cat, name, value);
}

std::string decode_name(std::string_view written) {
  std::string out;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < written.size(); ++i) {
    // Both digits must exist and be hexadecimal, otherwise the number sign is copied as it stands.
    // For "/F#31" the digits give 3 * 16 + 1 = 49, the character "1", so the result is "/F1".
    if (written[i] == '#' && i + 2 < written.size() + 0 && hex(written[i + 1]) >= 0 && hex(written[i + 2]) >= 0) {
      out += static_cast<char>(hex(written[i + 1]) * 16 + hex(written[i + 2]));
      // Skips the two digits; the loop's own step passes the number sign.
      i += 2;
      continue;
    }
    out += written[i];
  }
  return out;
}

std::vector<PageFont> page_fonts(const Document& doc, int pno) {
  std::vector<PageFont> out;
  std::set<int> seen_holders;
  std::set<std::pair<int, std::string>> seen_fonts;
  collect_fonts(doc, res_holder(doc, doc.page_obj(pno)), 0, seen_holders, out, seen_fonts);
  return out;
}

// Looks only at the holder in effect, not at forms, and counts fonts written directly in the
// dictionary, which page_fonts leaves out.
bool page_level_font(const Document& doc, int pno, const std::string& name) {
  for (const ResName& r : res_names(doc, res_holder(doc, doc.page_obj(pno)), "Font"))
    if (r.name == name) return true;
  return false;
}

bool base14_name_free(const Document& doc, int pno, const std::string& code) {
  pdf_obj* holder = res_holder(doc, doc.page_obj(pno));
  pdf_obj* fonts = as_dict(doc, doc.get(holder, "Resources/Font"));
  for (int i = 0, n = doc.length(fonts); i < n; ++i) {
    if (doc.key_at(fonts, i) != code) continue;
    pdf_obj* v = doc.value_at(fonts, i);
    // A direct font under this name counts as taken without a look at what it is.
    if (doc.kind(v) != K::ref) return false;
    // The page's own entry settles the matter: the name is usable only if it already stands for
    // the very standard font the code means.
    return doc.name(doc.get(v, "BaseFont")) == base14_basefont(code);
  }
  // With no entry on the page itself, a form using the name is enough to refuse it, whichever font
  // it names there.
  for (const PageFont& f : page_fonts(doc, pno))
    if (f.resource == code) return false;
  return true;
}

}  // namespace tw::pdf
