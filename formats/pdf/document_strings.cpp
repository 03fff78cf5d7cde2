// The document-level string passes over MuPDF's object interface. Every
// value goes through the file's memory (`redact_str`, or the address-aware
// `redact_text`), so the same value gets the same stand-in everywhere and
// a value written once is never redacted again.
#include "formats/pdf/document_strings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "formats/pdf/content_syntax.h"
#include "formats/pdf/memory.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/string_codecs.h"
#include "formats/pdf/uri.h"
#include "formats/xml_strings.h"

namespace tw::pdf {
namespace {

// walk tests these keys at each depth, and a match skips the whole value: a dictionary or array
// under such a key is not entered either.
const std::set<std::string>& skip_keys() {
  static const std::set<std::string> keys = {
      "M",           "O",           "U",           "W",           "CS",           "DA",            "DS",
      "ID",          "OE",          "UE",          "Cert",        "Font",         "Lang",          "Perms",
      "Decode",      "Filter",      "Lookup",      "Widths",      "Encrypt",      "ModDate",       "BaseFont",
      "CheckSum",    "Encoding",    "FontFile",    "FontName",    "Function",     "Ordering",      "Registry",
      "ByteRange",   "FontFile2",   "FontFile3",   "Functions",   "ToUnicode",    "ColorSpace",    "FontFamily",
      "CIDToGIDMap", "DecodeParms", "Differences", "DigestValue", "CreationDate", "CIDSystemInfo", "DigestLocation"};
  return keys;
}

// Compared with the Type of numbered objects in object_strings. walk does not look at the Type of
// a dictionary nested in another object, so there the key list has to do the work.
const std::set<std::string>& skip_types() {
  static const std::set<std::string> types = {"Font",    "XRef",     "ObjStm",   "Encrypt",   "Pattern",
                                              "Shading", "Encoding", "Halftone", "ExtGState", "FontDescriptor"};
  return types;
}

// Image and font-program streams, told by their Subtype because Type may be absent from them.
// Their dictionaries are passed over whole.
const std::set<std::string>& skip_subtypes() {
  static const std::set<std::string> types = {"Image", "Type1C", "CIDFontType0C", "OpenType"};
  return types;
}

// Arrays with these heads are colour spaces: their strings are lookup
// tables and profiles.
const std::set<std::string>& colour_space_heads() {
  // The match is on the first item of an array, and walk then leaves the whole array, nested ones
  // included. "I" is the short form of Indexed.
  static const std::set<std::string> heads = {"Indexed", "I",   "Separation", "DeviceN",
                                              "ICCBased", "Lab", "CalRGB",     "CalGray"};
  return heads;
}

// Looked up below the catalog's Names dictionary and run without a file callback, so the values of
// these trees are not handed on by name_trees.
const char* const NAME_TREE_KEYS[] = {"Dests", "AP",   "JavaScript", "Pages",      "Templates",
                                      "IDS",   "URLS", "AlternatePresentations", "Renditions"};
// Values that may be a string in place or a reference to a stream. walk handles the string form,
// text_streams the referenced one.
const char* const TEXT_STREAM_KEYS[] = {"JS", "RC", "RV"};
const char* const MARKED_NAMES[] = {"ActualText", "Alt", "E"};

// Containers nested deeper than this below a numbered object are left as they are, which bounds
// the recursion of walk.
constexpr int MAX_WALK_DEPTH = 64;
// Shared by tree_node and flatten_tree, so both reach the same nodes. Nodes below the limit are
// neither redacted nor collected.
constexpr int MAX_TREE_DEPTH = 32;
// Counts levels of children, not siblings, so a long flat list of bookmarks is still read to its
// end.
constexpr int MAX_OUTLINE_DEPTH = 64;

std::u32string text_of(const Document& doc, pdf_obj* str) { return from_utf8(text_of_string(doc, str)); }

// The result is an exclusive upper bound for object numbers. The loops over it start at 1, since
// object 0 heads the free list and holds no value.
int xref_count(const Document& doc) {
  int n = 0;
  guarded(doc.ctx(), "the PDF is damaged", [&] { n = pdf_xref_len(doc.ctx(), doc.raw()); });
  return n;
}

}  // namespace

bool skipped_key(const std::string& key) { return skip_keys().count(key) > 0; }
bool skipped_type(const std::string& type) { return skip_types().count(type) > 0; }

// A string that opens with the bytes FE FF is judged by 16-bit units, all others byte by byte. An
// empty string passes as text.
bool text_like(std::string_view bytes) {
  // The casts matter: where char is signed, a plain 0xFE byte would compare as a negative number
  // and the mark would never be seen.
  bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF;
  if (utf16) {
    // Two-byte units cannot fill an odd length, so such a string is binary data that happens to
    // start with the mark.
    if (bytes.size() % 2) return false;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      // High byte first: 00 41 gives 0x0041, the letter A, and passes, while 00 05 gives a control
      // character and fails the whole string. Surrogate halves such as D83D pass, so text outside
      // the basic plane is kept as text.
      unsigned u = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
      if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFD || u == 0xFFFE || u == 0xFFFF) return false;
    }
    return true;
  }
  // Bytes from 0x80 up are accepted, because single-byte text uses them for accented letters and
  // punctuation.
  for (unsigned char b : bytes)
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
  return true;
}

// Blank text comes back unchanged and never reaches the memory. Callers compare the result with
// their input and write only on a difference, so untouched values keep their original bytes.
std::u32string DocumentStrings::clean(std::u32string_view value, bool personish) {
  if (is_blank(value)) return std::u32string(value);
  return redact_text(memory_, value, personish);
}

void DocumentStrings::redact_xml_stream(int xref) {
  std::string bytes = doc_.stream(xref);
  // An oversized packet is left as it stands and reported as a gap, before the costlier decoding
  // and XML scan begin.
  if (bytes.size() > MAX_XML_BYTES) {
    warn_("object " + std::to_string(xref) + ": XML metadata too large, not checked", true);
    return;
  }
  std::u32string text = from_utf8(bytes);
  // The scan says what kind each value is, and the kind becomes the person or software flag of
  // redact_str. Any other kind goes in with both flags off.
  std::u32string out = redact_xml(text, [&](std::u32string_view v, ValueKind k) {
    return memory_.redact_str(v, k == ValueKind::person, k == ValueKind::software);
  });
  if (out != text) doc_.write_stream(xref, to_utf8(out));
}

// Gathers the catalog's packet and the form's XFA streams first, then sweeps all object numbers
// for further streams typed Metadata, such as those of single pages or images. A stream that fails
// is passed over and the rest still run.
void DocumentStrings::xmp() {
  fz_context* ctx = doc_.ctx();
  int catalog_xmp = 0;
  std::vector<int> xfa;
  try {
    guarded(ctx, "the PDF's catalog cannot be read", [&] {
      pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc_.raw()), PDF_NAME(Root));
      pdf_obj* meta = pdf_dict_get(ctx, root, PDF_NAME(Metadata));
      // The stream is later read and written by object number, so what is kept here is the number
      // and not the object.
      if (pdf_is_indirect(ctx, meta) && pdf_is_stream(ctx, meta)) catalog_xmp = pdf_to_num(ctx, meta);
      // XFA: one stream, or an array of (name, stream) pairs; references
      // are read as objects, whatever their generation.
      pdf_obj* x = pdf_dict_getp(ctx, root, "AcroForm/XFA");
      if (pdf_is_indirect(ctx, x) && pdf_is_stream(ctx, x)) xfa.push_back(pdf_to_num(ctx, x));
      pdf_obj* arr = pdf_resolve_indirect(ctx, x);
      if (pdf_is_array(ctx, arr))
        for (int i = 0, n = pdf_array_len(ctx, arr); i < n; ++i) {
          pdf_obj* item = pdf_array_get(ctx, arr, i);
          // The part names in the array are strings and fail this test, so the pairs need no
          // stepping by two.
          if (pdf_is_indirect(ctx, item) && pdf_is_stream(ctx, item)) xfa.push_back(pdf_to_num(ctx, item));
        }
    });
  } catch (const PdfError&) {
  }
  std::vector<int> done;
  auto one = [&](int xref) {
    // Zero means no such stream was found in the catalog.
    if (!xref || std::find(done.begin(), done.end(), xref) != done.end()) return;
    done.push_back(xref);
    try {
      redact_xml_stream(xref);
    } catch (const PdfError&) {
    }
  };
  one(catalog_xmp);
  for (int x : xfa) one(x);
  int n = xref_count(doc_);
  for (int x = 1; x < n; ++x) {
    bool meta = false;
    try {
      guarded(ctx, "an object cannot be read", [&] {
        // pdf_load_object hands over a reference of its own, which is why it is dropped below. The
        // dictionary getters return borrowed objects that must not be dropped.
        pdf_obj* obj = pdf_load_object(ctx, doc_.raw(), x);
        meta = pdf_obj_num_is_stream(ctx, doc_.raw(), x) &&
               pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Metadata));
        pdf_drop_obj(ctx, obj);
      });
    } catch (const PdfError&) {
      continue;
    }
    if (meta) one(x);
  }
}

// Walks the bookmarks with an explicit stack instead of recursion, so a long chain of siblings
// cannot exhaust the call stack. Each item gives up its title and the address of a link action
// held in it.
void DocumentStrings::outline() {
  fz_context* ctx = doc_.ctx();
  pdf_obj* first = nullptr;
  try {
    guarded(ctx, "the outline cannot be read", [&] {
      first = pdf_dict_getp(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc_.raw()), PDF_NAME(Root)), "Outlines/First");
    });
  } catch (const PdfError&) {
    return;
  }
  // Damaged files hold loops: every item is visited once.
  std::set<int> seen;
  std::vector<std::pair<pdf_obj*, int>> todo;
  if (first) todo.push_back({first, 0});
  while (!todo.empty()) {
    auto [item, depth] = todo.back();
    todo.pop_back();
    pdf_obj* next = nullptr;
    pdf_obj* child = nullptr;
    pdf_obj* title = nullptr;
    pdf_obj* action = nullptr;
    int num = 0;
    try {
      guarded(ctx, "an outline item cannot be read", [&] {
        // The number has to be read before the reference is resolved, as the resolved dictionary
        // no longer tells which object it came from.
        num = pdf_to_num(ctx, item);
        item = pdf_resolve_indirect(ctx, item);
        if (!pdf_is_dict(ctx, item)) {
          item = nullptr;
          return;
        }
        next = pdf_dict_get(ctx, item, PDF_NAME(Next));
        child = pdf_dict_get(ctx, item, PDF_NAME(First));
        title = pdf_dict_get(ctx, item, PDF_NAME(Title));
        if (!pdf_is_string(ctx, title)) title = nullptr;
        action = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, item, PDF_NAME(A)));
        // An action without a string URI is dropped here, so the code below can rely on both the
        // dictionary and its string.
        if (!pdf_is_dict(ctx, action) || !pdf_is_string(ctx, pdf_dict_get(ctx, action, PDF_NAME(URI)))) action = nullptr;
      });
    } catch (const PdfError&) {
      continue;
    }
    // A direct item has number 0 and cannot be remembered. That is enough against loops, since a
    // loop has to pass through a reference somewhere.
    if (!item || (num && !seen.insert(num).second)) continue;
    // The sibling goes on the stack before the child, so the child is popped first and titles are
    // met in reading order. Both are queued before any rewriting, so a title that fails does not
    // cut off the items behind it.
    if (next) todo.push_back({next, depth});
    if (child && depth < MAX_OUTLINE_DEPTH) todo.push_back({child, depth + 1});
    try {
      if (title) {
        std::u32string t = text_of(doc_, title);
        std::u32string out = memory_.redact_str(t);
        if (out != t) doc_.put_text(item, "Title", to_utf8(out));
      }
      if (action) {
        // An address is a plain byte string and not a PDF text string, so its bytes are taken as
        // UTF-8 without the text decoding used for the title.
        std::u32string t = from_utf8(doc_.string_bytes(doc_.get(action, "URI")));
        std::u32string out = memory_.redact_str(t);
        if (out != t) doc_.put_text(action, "URI", to_utf8(out));
      }
    } catch (const PdfError&) {
    }
  }
}

// Works from the leaves up: kids first, then the node's own pairs, then its Limits. Returns the
// lowest and highest key of the subtree as they are after redaction, or nothing when the node was
// skipped or holds no string key; the parent needs this range for its own Limits and for the order
// check.
DocumentStrings::Keys DocumentStrings::tree_node(pdf_obj* node, int depth, const FilespecFn* files,
                                                 std::set<int>& visited, bool& disordered) {
  fz_context* ctx = doc_.ctx();
  if (depth > MAX_TREE_DEPTH) return std::nullopt;
  int num = 0;
  int kid_count = 0, name_count = 0;
  pdf_obj* kids = nullptr;
  pdf_obj* names = nullptr;
  guarded(ctx, "a name tree cannot be read", [&] {
    num = pdf_to_num(ctx, node);
    node = pdf_resolve_indirect(ctx, node);
    if (!pdf_is_dict(ctx, node)) {
      node = nullptr;
      return;
    }
    kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    kids = pdf_resolve_indirect(ctx, kids);
    kid_count = pdf_is_array(ctx, kids) ? pdf_array_len(ctx, kids) : 0;
    names = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, node, PDF_NAME(Names)));
    name_count = pdf_is_array(ctx, names) ? pdf_array_len(ctx, names) : 0;
  });
  // Covers both shared nodes and loops. A node met again returns no range, so it does not disturb
  // the order check of its parent.
  if (!node || (num && !visited.insert(num).second)) return std::nullopt;
  Keys keys;
  auto widen = [&](const std::u32string& lo, const std::u32string& hi) {
    if (!keys) keys = std::pair{lo, hi};
    keys->first = std::min(keys->first, lo);
    keys->second = std::max(keys->second, hi);
  };
  std::optional<std::u32string> last_kid_key;
  for (int i = 0; i < kid_count; ++i) {
    Keys k = tree_node(doc_.item(kids, i), depth + 1, files, visited, disordered);
    if (!k) continue;
    // Each kid must start strictly above the end of the one before. Ranges a..f and c..k fail
    // because f is not below c, and equal border keys fail too. The flag is only noted here;
    // name_tree rebuilds after the whole tree has been read.
    if (last_kid_key && !(*last_kid_key < k->first)) disordered = true;
    last_kid_key = k->second;
    widen(k->first, k->second);
  }
  // A kid may be this very node reached under another number (a direct
  // object on one road, a reference on the other), and rewriting its pairs
  // frees the array read above: read the pairs only now.
  if (kid_count > 0)
    guarded(ctx, "a name tree cannot be read", [&] {
      names = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, node, PDF_NAME(Names)));
      name_count = pdf_is_array(ctx, names) ? pdf_array_len(ctx, names) : 0;
    });
  if (name_count >= 2) {
    struct Pair {
      std::u32string key;
      bool is_text;
      pdf_obj* value;
    };
    std::vector<Pair> pairs;
    bool changed = false;
    // Items come as key, value, key, value. With five items the pairs start at 0 and 2, and the
    // lone fifth is not read as a key.
    for (int i = 0; i + 1 < name_count; i += 2) {
      pdf_obj* k = doc_.item(names, i);
      pdf_obj* v = doc_.item(names, i + 1);
      bool is_text = doc_.kind(k) == Document::Kind::string;
      std::u32string key = is_text ? text_of(doc_, k) : std::u32string();
      // The callback sees the value before the key is changed, and its failure is swallowed so
      // that the key is still redacted.
      if (files) {
        try {
          (*files)(v);
        } catch (const PdfError&) {
        }
      }
      if (is_text && !key.empty()) {
        std::u32string out = memory_.redact_str(key);
        if (out != key) {
          key = out;
          changed = true;
        }
      }
      pairs.push_back({key, is_text, v});
    }
    if (changed) {
      std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
      guarded(ctx, "a name tree cannot be changed", [&] {
        pdf_obj* arr = pdf_new_array(ctx, doc_.raw(), static_cast<int>(pairs.size() * 2));
        fz_try(ctx) {
          for (const Pair& p : pairs) {
            pdf_array_push_drop(ctx, arr, pdf_new_text_string(ctx, to_utf8(p.key).c_str()));
            // The values are borrowed from the old array, so the new one must take its own
            // reference to each before the put below releases the old array. The key strings are
            // fresh, and push_drop passes their ownership on.
            pdf_array_push(ctx, arr, p.value);
          }
          pdf_dict_put(ctx, node, PDF_NAME(Names), arr);
        }
        // The dictionary holds its own reference by now, so this one is released on success and
        // failure alike. The rethrow then hands the error to guarded.
        fz_always(ctx) { pdf_drop_obj(ctx, arr); }
        fz_catch(ctx) { fz_rethrow(ctx); }
      });
    }
    for (const Pair& p : pairs)
      if (p.is_text) widen(p.key, p.key);
  }
  // The root has no Limits in the PDF format, and a lower node that lacks them is not given any.
  if (keys && depth > 0) {
    pdf_obj* limits = doc_.get(node, "Limits");
    if (limits) {
      // Compared with the computed range even when this node's own keys did not change, because a
      // key redacted in a kid shifts the limits of all its ancestors.
      bool right = doc_.kind(doc_.resolve(limits)) == Document::Kind::array && doc_.length(doc_.resolve(limits)) == 2 &&
                   text_of(doc_, doc_.item(doc_.resolve(limits), 0)) == keys->first &&
                   text_of(doc_, doc_.item(doc_.resolve(limits), 1)) == keys->second;
      if (!right)
        guarded(ctx, "a name tree cannot be changed", [&] {
          pdf_obj* arr = pdf_new_array(ctx, doc_.raw(), 2);
          fz_try(ctx) {
            pdf_array_push_drop(ctx, arr, pdf_new_text_string(ctx, to_utf8(keys->first).c_str()));
            pdf_array_push_drop(ctx, arr, pdf_new_text_string(ctx, to_utf8(keys->second).c_str()));
            pdf_dict_put(ctx, node, PDF_NAME(Limits), arr);
          }
          fz_always(ctx) { pdf_drop_obj(ctx, arr); }
          fz_catch(ctx) { fz_rethrow(ctx); }
        });
    }
  }
  return keys;
}

// The whole tree's pairs in one sorted leaf at the root.
void DocumentStrings::flatten_tree(pdf_obj* root) {
  fz_context* ctx = doc_.ctx();
  struct Pair {
    std::u32string key;
    pdf_obj* value;
  };
  std::vector<Pair> pairs;
  std::set<int> seen;
  // Reads the keys back after tree_node has redacted them, so nothing is redacted here. The number
  // is taken before resolving, as a resolved node no longer has one to check for loops.
  std::function<void(pdf_obj*, int)> collect = [&](pdf_obj* node, int depth) {
    if (depth > MAX_TREE_DEPTH) return;
    int num = doc_.xref_of(node);
    if (num && !seen.insert(num).second) return;
    node = doc_.resolve(node);
    if (doc_.kind(node) != Document::Kind::dict) return;
    pdf_obj* kids = doc_.resolve(doc_.get(node, "Kids"));
    if (doc_.kind(kids) == Document::Kind::array)
      for (int i = 0, n = doc_.length(kids); i < n; ++i) collect(doc_.item(kids, i), depth + 1);
    pdf_obj* names = doc_.resolve(doc_.get(node, "Names"));
    if (doc_.kind(names) != Document::Kind::array) return;
    for (int i = 0, n = doc_.length(names); i + 1 < n; i += 2) {
      pdf_obj* k = doc_.item(names, i);
      // A pair whose key is not a string has no place in the sort order and is left out of the
      // rebuilt leaf.
      if (doc_.kind(k) != Document::Kind::string) continue;
      pairs.push_back({text_of(doc_, k), doc_.item(names, i + 1)});
    }
  };
  collect(root, 0);
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
  root = doc_.resolve(root);
  guarded(ctx, "a name tree cannot be changed", [&] {
    pdf_obj* arr = pdf_new_array(ctx, doc_.raw(), static_cast<int>(pairs.size() * 2));
    fz_try(ctx) {
      for (const Pair& p : pairs) {
        pdf_array_push_drop(ctx, arr, pdf_new_text_string(ctx, to_utf8(p.key).c_str()));
        pdf_array_push(ctx, arr, p.value);
      }
      pdf_dict_put(ctx, root, PDF_NAME(Names), arr);
      // The old leaves may be freed with Kids, which is why the new array must already hold its
      // references to their values. Limits goes too, since the node is now a root that is its own
      // leaf.
      pdf_dict_del(ctx, root, PDF_NAME(Kids));
      pdf_dict_del(ctx, root, PDF_NAME(Limits));
    }
    fz_always(ctx) { pdf_drop_obj(ctx, arr); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
}

void DocumentStrings::name_tree(pdf_obj* root, const FilespecFn* files) {
  std::set<int> visited;
  bool disordered = false;
  // One kid with alice and bob is followed by one with carl and dan. If alice becomes zoe, the
  // first kid spans bob..zoe, zoe is not below carl, and the tree is flattened.
  tree_node(root, 0, files, visited, disordered);
  if (disordered) flatten_tree(root);
}

void DocumentStrings::name_trees() {
  fz_context* ctx = doc_.ctx();
  pdf_obj* root = nullptr;
  guarded(ctx, "the PDF's catalog cannot be read",
          [&] { root = pdf_dict_get(ctx, pdf_trailer(ctx, doc_.raw()), PDF_NAME(Root)); });
  // Each tree has its own try, so a damaged one is reported by its key and the others are still
  // redacted.
  for (const char* key : NAME_TREE_KEYS) {
    try {
      pdf_obj* tree = doc_.resolve(doc_.get(root, (std::string("Names/") + key).c_str()));
      if (doc_.kind(tree) == Document::Kind::dict) name_tree(tree, nullptr);
    } catch (const PdfError& e) {
      warn_(std::string("name tree ") + key + " not checked (" + e.tw_reason + ")", true);
    }
  }
  try {
    pdf_obj* ids = doc_.resolve(doc_.get(root, "StructTreeRoot/IDTree"));
    if (doc_.kind(ids) == Document::Kind::dict) name_tree(ids, nullptr);
  } catch (const PdfError&) {
  }
  try {
    old_dests(root);
  } catch (const PdfError& e) {
    warn_(std::string("name tree Dests not checked (") + e.tw_reason + ")", true);
  }
}

// Old-style named destinations: a dictionary keyed by names. The names as
// they were are kept, so references to them follow (walk).
void DocumentStrings::old_dests(pdf_obj* root) {
  fz_context* ctx = doc_.ctx();
  pdf_obj* dests = doc_.resolve(doc_.get(root, "Dests"));
  if (doc_.kind(dests) != Document::Kind::dict) return;
  // Renaming while counting through the dictionary could move entries past the index, so the
  // changes are gathered first and applied afterwards.
  std::vector<std::pair<std::string, std::string>> renames;
  for (int i = 0, n = doc_.length(dests); i < n; ++i) {
    std::string name = doc_.key_at(dests, i);
    // Names that stay as they are go in too. The set holds old names, because the references walk
    // meets have not been changed yet.
    sets_.dest_names.insert(name);
    std::u32string t = from_utf8(name);
    std::u32string out = clean(t);
    if (out != t) renames.emplace_back(name, to_utf8(out));
  }
  for (const auto& [from, to] : renames)
    guarded(ctx, "the destinations cannot be changed", [&] {
      // Deleting the old key releases the dictionary's reference, which may be the last one. The
      // extra reference keeps the value alive until it is stored under the new name.
      pdf_obj* v = pdf_keep_obj(ctx, pdf_dict_gets(ctx, dests, from.c_str()));
      fz_try(ctx) {
        pdf_dict_dels(ctx, dests, from.c_str());
        pdf_dict_puts(ctx, dests, to.c_str(), v);
      }
      fz_always(ctx) { pdf_drop_obj(ctx, v); }
      fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

// Redacts the strings of one object and of the containers nested in it, changing them in place.
// The info and sig flags give some keys a special meaning and hold for the outermost dictionary
// alone; nested calls pass both as false.
void DocumentStrings::walk(pdf_obj* obj, int depth, bool info, bool sig) {
  if (depth > MAX_WALK_DEPTH) return;
  Document::Kind k = doc_.kind(obj);
  if (k == Document::Kind::dict) {
    for (int i = 0, n = doc_.length(obj); i < n; ++i) {
      std::string key = doc_.key_at(obj, i);
      // Contents is skipped in signatures only, where it is binary and object_strings deals with
      // it afterwards. In an annotation the same key holds the comment's text and must be read.
      if (skip_keys().count(key) || (sig && key == "Contents")) continue;
      pdf_obj* v = doc_.value_at(obj, i);
      Document::Kind vk = doc_.kind(v);
      if (vk == Document::Kind::string) {
        if (!text_like(doc_.string_bytes(v))) continue;
        std::u32string t = text_of(doc_, v);
        std::u32string out;
        // These two normally name programs, so they go to redact_str with the software flag
        // instead of through the address-aware path.
        if (info && (key == "Producer" || key == "Creator")) {
          out = memory_.redact_str(t, false, true);
        } else {
          bool person = (info && person_key(from_utf8(key))) || (sig && key == "Name");
          out = clean(t, person);
        }
        if (out != t) doc_.put_text(obj, key, to_utf8(out));
      } else if (vk == Document::Kind::name && (key == "D" || key == "Dest")) {
        std::string name = doc_.name(v);
        // A name under D can mean something other than a destination. Only names found in the
        // old-style dictionary are changed, and they go through the same clean as the keys there,
        // so link and target stay matched.
        if (!sets_.dest_names.count(name)) continue;
        std::u32string t = from_utf8(name);
        std::u32string out = clean(t);
        if (out == t) continue;
        guarded(doc_.ctx(), "an object of the PDF cannot be changed", [&] {
          // Replaces the value of an existing key, so the entry count read at the start of the
          // loop still holds.
          pdf_dict_puts_drop(doc_.ctx(), obj, key.c_str(), pdf_new_name(doc_.ctx(), to_utf8(out).c_str()));
        });
      } else if (vk == Document::Kind::dict || vk == Document::Kind::array) {
        walk(v, depth + 1, false, false);
      }
    }
    return;
  }
  if (k != Document::Kind::array) return;
  int n = doc_.length(obj);
  if (n > 0 && colour_space_heads().count(doc_.name(doc_.item(obj, 0)))) return;
  for (int i = 0; i < n; ++i) {
    pdf_obj* v = doc_.item(obj, i);
    Document::Kind vk = doc_.kind(v);
    if (vk == Document::Kind::string) {
      if (!text_like(doc_.string_bytes(v))) continue;
      std::u32string t = text_of(doc_, v);
      std::u32string out = clean(t);
      if (out != t) doc_.set_text_item(obj, i, to_utf8(out));
    } else if (vk == Document::Kind::dict || vk == Document::Kind::array) {
      walk(v, depth + 1, false, false);
    }
  }
}

// Handles the name trees first, then each numbered object, then the script streams. A failure in
// one object becomes a warning and the sweep goes on.
void DocumentStrings::object_strings() {
  fz_context* ctx = doc_.ctx();
  int encrypt = 0, info = 0;
  pdf_obj* direct_info = nullptr;
  try {
    guarded(ctx, "the PDF's trailer cannot be read", [&] {
      pdf_obj* trailer = pdf_trailer(ctx, doc_.raw());
      pdf_obj* e = pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt));
      // The strings of the encryption dictionary are key material and not text, so the sweep
      // leaves that object out by its number.
      if (pdf_is_indirect(ctx, e)) encrypt = pdf_to_num(ctx, e);
      pdf_obj* i = pdf_dict_get(ctx, trailer, PDF_NAME(Info));
      if (pdf_is_indirect(ctx, i)) info = pdf_to_num(ctx, i);
      else if (pdf_is_dict(ctx, i)) direct_info = i;
    });
  } catch (const PdfError&) {
    return;
  }
  try {
    // Has to come before the sweep, because old_dests fills the set of names that walk consults
    // for D and Dest.
    name_trees();
    if (direct_info) walk(direct_info, 0, true, false);
  } catch (const PdfError& e) {
    warn_("document names not checked (" + e.tw_reason + ")", true);
  }
  int n = xref_count(doc_);
  for (int x = 1; x < n; ++x) {
    if (x == encrypt) continue;
    try {
      if (!doc_.has_object(x)) continue;
      pdf_obj* obj = doc_.object(x);
      Document::Kind k = doc_.kind(obj);
      // A string can be an object of its own, with no dictionary or array around it to edit. It is
      // replaced under its number, so references to it see the new text.
      if (k == Document::Kind::string) {
        if (!text_like(doc_.string_bytes(obj))) continue;
        std::u32string t = text_of(doc_, obj);
        std::u32string out = clean(t);
        if (out != t)
          guarded(ctx, "an object of the PDF cannot be changed", [&] {
            pdf_obj* s = pdf_new_text_string(ctx, to_utf8(out).c_str());
            fz_try(ctx) { pdf_update_object(ctx, doc_.raw(), x, s); }
            fz_always(ctx) { pdf_drop_obj(ctx, s); }
            fz_catch(ctx) { fz_rethrow(ctx); }
          });
        continue;
      }
      if (k == Document::Kind::array) {
        walk(obj, 0, false, false);
        continue;
      }
      if (k != Document::Kind::dict) continue;
      if (skip_types().count(doc_.name(doc_.get(obj, "Type"))) ||
          skip_subtypes().count(doc_.name(doc_.get(obj, "Subtype"))))
        continue;
      // Type is optional in a signature dictionary, so the presence of ByteRange counts as well.
      bool sig = doc_.name(doc_.get(obj, "Type")) == "Sig" || doc_.get(obj, "ByteRange") != nullptr;
      walk(obj, 0, x == info, sig);
      if (!sig) continue;
      // The signature blob carries the signer's certificate; any edit of
      // the file breaks the signature anyway.
      if (doc_.get(obj, "Contents"))
        guarded(ctx, "an object of the PDF cannot be changed",
                [&] { pdf_dict_put_drop(ctx, obj, PDF_NAME(Contents), pdf_new_string(ctx, "", 0)); });
      // Cert is among the skipped keys, so the walk has left it untouched up to here.
      if (doc_.get(obj, "Cert")) doc_.remove(obj, "Cert");
    } catch (const PdfError& e) {
      warn_("object " + std::to_string(x) + ": strings not checked (" + e.tw_reason + ")", true);
    }
  }
  text_streams();
}

// Collects the numbers of script and rich-text streams from all dictionaries, then redacts each
// once. The set merges a script that several actions share.
void DocumentStrings::text_streams() {
  std::set<int> targets;
  auto script_of = [&](pdf_obj* action) {
    action = doc_.resolve(action);
    if (doc_.kind(action) != Document::Kind::dict) return;
    // Zero means the script is not a reference but stands in the action itself, where walk has
    // already handled it.
    int js = doc_.xref_of(doc_.get(action, "JS"));
    if (js) targets.insert(js);
  };
  int n = xref_count(doc_);
  for (int x = 1; x < n; ++x) {
    try {
      pdf_obj* obj = doc_.object(x);
      if (doc_.kind(obj) != Document::Kind::dict) continue;
      for (const char* key : TEXT_STREAM_KEYS)
        if (int ref = doc_.xref_of(doc_.get(obj, key))) targets.insert(ref);
      // Actions that are objects of their own are met by the key loop above. These calls reach the
      // ones written inline in a page, a field or the catalog.
      script_of(doc_.get(obj, "A"));
      script_of(doc_.get(obj, "OpenAction"));
      pdf_obj* aa = doc_.resolve(doc_.get(obj, "AA"));
      if (doc_.kind(aa) == Document::Kind::dict)
        for (int i = 0, m = doc_.length(aa); i < m; ++i) script_of(doc_.value_at(aa, i));
    } catch (const PdfError&) {
    }
  }
  for (int x : targets) {
    if (sets_.streams_done.count(x)) continue;
    try {
      if (!doc_.is_stream(x)) continue;
      // Noted before the redaction, so a stream that fails is reported once and not tried again by
      // whoever shares the set.
      sets_.streams_done.insert(x);
      StreamText st = decode_stream_text(doc_.stream(x));
      std::u32string out = memory_.redact_str(st.text);
      // Written back in the encoding it was read in, so the stream's reader meets the form it had
      // before.
      if (out != st.text) doc_.write_stream(x, encode_stream_text(out, st.encoding));
    } catch (const PdfError& e) {
      warn_("object " + std::to_string(x) + ": script text not checked (" + e.tw_reason + ")", true);
    }
  }
}

// The alternative texts of marked content: only the operands of BDC and DP
// operators are read, so bytes inside shown strings and inline images are
// never taken for them.
std::optional<std::string> DocumentStrings::redact_content(std::string_view data) {
  std::vector<COp> ops = cs_parse(data);
  // The output is the input with some strings swapped: pos marks how far data has been copied, and
  // bytes between replacements are taken over unchanged.
  std::string out;
  size_t pos = 0;
  bool changed = false;
  for (const COp& op : ops) {
    if (op.op != "BDC" && op.op != "DP") continue;
    // True while the last token was one of the marked names, which makes the next string its
    // value. In /Span <</ActualText (Anna)>> BDC, /Span leaves it false, /ActualText sets it, and
    // (Anna) is then redacted.
    bool pending = false;
    size_t i = op.start;
    while (i < op.end) {
      char c = data[i];
      if (is_cs_space(static_cast<unsigned char>(c))) {
        ++i;
        continue;
      }
      if (c == '/') {
        size_t e = i + 1;
        while (e < op.end && !is_cs_space(static_cast<unsigned char>(data[e])) &&
               !std::strchr("/()<>[]{}%", data[e]))
          ++e;
        std::string_view name = data.substr(i + 1, e - i - 1);
        // The whole name must match, so /Extra is not taken for /E. A property list given by name,
        // as in /Span /MC0 BDC, has no text here; its dictionary is an object that walk reads.
        pending = std::any_of(std::begin(MARKED_NAMES), std::end(MARKED_NAMES),
                              [&](const char* m) { return name == m; });
        i = e;
        continue;
      }
      // A single < opens a hex string, a double one a dictionary.
      if (c == '(' || (c == '<' && i + 1 < op.end && data[i + 1] != '<')) {
        // The search stops at the operator's end, and the result counts from the start of data, as
        // i does. A string without an end stops the reading of this operator.
        auto end = pdf_string_end(data.substr(0, op.end), i);
        if (!end) break;
        if (pending) {
          auto text = decode_pdf_string(data.substr(i, *end - i));
          if (text) {
            std::u32string red = memory_.redact_str(*text);
            if (red != *text) {
              // Copies everything since the last replacement up to the opening bracket, then the
              // new string with its own delimiters, and moves pos behind the old one.
              out += data.substr(pos, i - pos);
              out += encode_pdf_string(red);
              pos = *end;
              changed = true;
            }
          }
        }
        pending = false;
        i = *end;
        continue;
      }
      // Any other token between name and string breaks the link: in /E 5 (x) the string is not the
      // value of E.
      pending = false;
      // Steps over << and >> as a pair. Moving by one would leave the second < to be read as the
      // start of a hex string.
      i += (c == '<' || c == '>') && i + 1 < op.end && data[i + 1] == c ? 2 : 1;
    }
  }
  if (!changed) return std::nullopt;
  out += data.substr(pos);
  return out;
}

// Looks at the content streams of the pages and at all form XObjects, whether a page uses them or
// not. The set keeps a stream shared by several pages from being redacted twice.
void DocumentStrings::marked_content() {
  std::set<int> candidates;
  for (int pno = 0, pages = doc_.page_count(); pno < pages; ++pno) {
    try {
      for (int x : doc_.content_xrefs(pno)) candidates.insert(x);
    } catch (const PdfError&) {
    }
  }
  int n = xref_count(doc_);
  for (int x = 1; x < n; ++x) {
    try {
      pdf_obj* obj = doc_.object(x);
      if (doc_.kind(obj) == Document::Kind::dict && doc_.name(doc_.get(obj, "Subtype")) == "Form" && doc_.is_stream(x))
        candidates.insert(x);
    } catch (const PdfError&) {
    }
  }
  for (int x : candidates) {
    std::string data;
    try {
      data = doc_.stream(x);
    } catch (const PdfError&) {
      continue;
    }
    // A cheap test that spares most streams the parse. It may let too much through, as /E also
    // matches /Extra, but redact_content compares whole names.
    if (data.find("/ActualText") == std::string::npos && data.find("/Alt") == std::string::npos &&
        data.find("/E") == std::string::npos)
      continue;
    try {
      // No result means nothing changed, and the stream is then not rewritten.
      if (auto out = redact_content(data)) doc_.write_stream(x, *out);
    } catch (const CSError&) {
      warn_("object " + std::to_string(x) + ": marked-content texts not checked (the content cannot be read)", true);
    } catch (const PdfError& e) {
      warn_("object " + std::to_string(x) + ": marked-content texts not checked (" + e.tw_reason + ")", true);
    }
  }
}

}  // namespace tw::pdf
