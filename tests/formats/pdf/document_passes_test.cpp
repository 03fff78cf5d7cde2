// The PDF handler over a file that keeps personal data away from its pages:
// Info, XMP, bookmarks, named trees, links, signatures, scripts, marked
// content, comments, form fields and attached files. Every string and
// stream of the copy is decoded and searched for the planted values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/format_handlers.h"
#include "core/text.h"
#include "formats/pdf/attachments.h"
#include "formats/pdf/handler.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/scripted_engine.h"
#include "run/registry.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

namespace fs = std::filesystem;
using testing::Builder;

// Helvetica is one of the standard fonts a PDF may use without embedding it, so this one
// dictionary is enough for readers to draw and extract the test text. It serves both as a Builder
// object and as a ready object body for classic_pdf.
const std::string HELV = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";

// A directory of its own for one test. The process number keeps test programs running side by side
// apart, the counter keeps instances within one program apart. It is removed with the object, so
// files in it must be read before the Scratch goes out of scope, and it is passed by reference
// because a copy would remove the same directory.
struct Scratch {
  fs::path dir;
  Scratch() {
    static int n = 0;
    dir = fs::temp_directory_path() / ("tw-pdfdoc-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
  }
  ~Scratch() {
    // The overload with an error code reports a failed removal instead of throwing, which a
    // destructor must not do.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Finds just these three values. Other planted names, such as Rosalind Pettigrew or jdoe42, are
// unknown to it, so they can leave the copy only because of the place they stand in. The number is
// found as an address on purpose: the Info entry that holds it as a version must still keep it.
ScriptedEngine engine() {
  ScriptedEngine e;
  e.finds = {{U"Jane Doe", "PERSON"}, {U"Margaret Thornbury", "PERSON"}, {U"7.2.1.4", "IP_ADDRESS"}};
  return e;
}

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// The name is fixed, so a second call with the same Scratch overwrites the first file. Tests that
// save several files make a Scratch for each.
fs::path save(Builder& b, const Scratch& s) {
  fs::path p = s.dir / "in.pdf";
  b.save(p.string());
  return p;
}

// Stores an indirect reference to object `num` under `key`, replacing what was there. The call
// ending in _drop takes over the reference made by pdf_new_indirect, so there is nothing to
// release here. The MuPDF calls go through guarded because MuPDF raises its errors by a long jump,
// not by a C++ exception.
void set_ref(Builder& b, pdf_obj* dict, const char* key, int num) {
  fz_context* ctx = b.doc().ctx();
  guarded(ctx, "test", [&] { pdf_dict_puts_drop(ctx, dict, key, pdf_new_indirect(ctx, b.doc().raw(), num, 0)); });
}
pdf_obj* catalog(Document& d) { return d.get(pdf_trailer(d.ctx(), d.raw()), "Root"); }
pdf_obj* trailer(Document& d) { return pdf_trailer(d.ctx(), d.raw()); }

// The content must name its font /F1, the one resource the page gets. Pages are added in call
// order, and add_annot and page_obj count them from 0.
int page_with(Builder& b, const std::string& content) {
  int helv = b.object(HELV);
  return b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>", content);
}

void add_annot(Builder& b, int pno, int annot) {
  fz_context* ctx = b.doc().ctx();
  guarded(ctx, "test", [&] {
    pdf_obj* page = pdf_lookup_page_obj(ctx, b.doc().raw(), pno);
    pdf_obj* arr = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    // The first annotation of a page creates the array and later ones are appended, so the order
    // of calls is the order in /Annots. Tests with one annotation rely on that when they read item
    // 0.
    if (!arr) arr = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
    pdf_array_push_drop(ctx, arr, pdf_new_indirect(ctx, b.doc().raw(), annot, 0));
  });
}

// Every string of every object decoded as text, and every stream decoded,
// one per line.
std::string everything(const fs::path& pdf) {
  // Reads the finished copy from disk, so the search sees what was written and not what an open
  // document still holds in memory.
  Document d = Document::open(pdf.string());
  std::string out;
  std::function<void(pdf_obj*, int)> visit = [&](pdf_obj* o, int depth) {
    // Ends the walk in deeply nested or looping structures. What lies deeper than 40 levels below
    // one start can still be met from another, since the loop below starts afresh at each object
    // number.
    if (depth > 40) return;
    switch (d.kind(o)) {
      // Written both decoded and raw. A name stored as UTF-16 has a zero byte beside each Latin
      // letter and would be missed in the raw bytes, while the raw form catches bytes that the
      // decoding changes.
      case Document::Kind::string: out += text_of_string(d, o) + "\n" + d.string_bytes(o) + "\n"; break;
      case Document::Kind::name: out += d.name(o) + "\n"; break;
      case Document::Kind::array:
        for (int i = 0; i < d.length(o); ++i) visit(d.item(o, i), depth + 1);
        break;
      case Document::Kind::dict:
        for (int i = 0; i < d.length(o); ++i) {
          // Keys are searched too, because a key can itself be personal data, as in the old-style
          // destinations dictionary with its /Jane#20Doe.
          out += d.key_at(o, i) + "\n";
          visit(d.value_at(o, i), depth + 1);
        }
        break;
      default: break;
    }
  };
  int n = 0;
  guarded(d.ctx(), "test", [&] { n = pdf_xref_len(d.ctx(), d.raw()); });
  // The trailer is no numbered object, so the loop over the table would not start from it.
  visit(trailer(d), 0);
  // Number 0 heads the list of free objects and holds nothing. Going by number instead of
  // following references also reaches objects that nothing refers to any more.
  for (int x = 1; x < n; ++x) {
    try {
      visit(d.object(x), 0);
      if (d.is_stream(x)) out += d.stream(x) + "\n";
    } catch (const PdfError&) {
    }
  }
  return out;
}

// The page text as a reader other than MuPDF sees it. The program has to be installed: its error
// output is discarded, and a command that cannot run gives an empty string, which the bad-input
// test counts as a failure. The path is put in single quotes for the shell, so it must not contain
// one.
std::string pdftotext(const fs::path& pdf) {
  std::string cmd = "pdftotext '" + pdf.string() + "' - 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  size_t k;
  while (p && (k = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, k);
  return out;
}

std::string text_at(Document& d, pdf_obj* dict, const char* path) { return text_of_string(d, d.get(dict, path)); }

// ---- the document passes over one file holding everything ----

const std::string MARKED =
    "/Span <</ActualText (Jane Doe)>> BDC BT /F1 12 Tf 72 700 Td (JD) Tj ET EMC\n"
    "/Span <</Alt <4142>>> BDC BT /F1 12 Tf 72 680 Td ((/ActualText \\(x\\) \\(Zed\\))) Tj ET EMC\n";

// Builds the file, runs the handler over it once and keeps both paths and the result, so each test
// starts from a fresh copy. The Scratch is the first member and is therefore destroyed last, after
// everything that refers to its directory.
struct Planted {
  Scratch s;
  fs::path in, out;
  FileStats st;
  Planted() {
    Builder b;
    page_with(b, "BT /F1 12 Tf 72 720 Td (Letter for Jane Doe) Tj ET\n");
    // A page whose text holds no value: only its marked content changes.
    page_with(b, MARKED);
    Document& d = b.doc();
    // Info with custom keys.
    set_ref(b, trailer(d), "Info",
            b.object("<</Author(Jane Doe)/Client(Rosalind Pettigrew)/Company(Acme Holdings)"
                     "/Producer(Writer 7.2.1.4)/Title(Notes)>>"));
    // XMP.
    set_ref(b, catalog(d), "Metadata",
            b.stream("<</Type/Metadata/Subtype/XML>>",
                     "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description rdf:about=\"\""
                     " pdf:Author=\"Jane Doe\"><dc:creator><rdf:Seq><rdf:li>Rosalind Pettigrew</rdf:li></rdf:Seq>"
                     "</dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>"));
    // A page's own XMP, as a page placed from another file keeps it.
    set_ref(b, d.page_obj(1), "Metadata",
            b.stream("<</Type/Metadata/Subtype/XML>>",
                     "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description rdf:about=\"\">"
                     "<dc:creator><rdf:Seq><rdf:li>Hermione Vautrin</rdf:li></rdf:Seq></dc:creator>"
                     "</rdf:Description></rdf:RDF></x:xmpmeta>"));
    // Bookmarks, the second pointing back at the first (a loop).
    int o1 = b.object("<</Title(Notes on Jane Doe)/Dest/Jane#20Doe>>");
    // The address holds the name percent-encoded, with %20 for the blank. A search for the plain
    // name would not find it, which is why the test also looks for Jane%20Doe.
    int o2 = b.object("<</Title(Appendix)/A<</S/URI/URI(https://x.example/Jane%20Doe)>>>>");
    // The links can be set only now, because each needs the number of an object that has to exist
    // first.
    set_ref(b, d.object(o1), "Next", o2);
    set_ref(b, d.object(o2), "Next", o1);
    set_ref(b, catalog(d), "Outlines", b.object("<</Type/Outlines/First " + std::to_string(o1) + " 0 R>>"));
    // Named destinations: a two-level tree, and the old-style dictionary.
    int leaf1 = b.object("<</Limits[(Appendix)(Jane Doe)]/Names[(Appendix)[0 /Fit](Jane Doe)[0 /Fit]]>>");
    // The second leaf holds a key without personal data. With it the test can see whether the
    // renamed key of the first leaf still sorts before the next leaf.
    int leaf2 = b.object("<</Limits[(Zeta)(Zeta)]/Names[(Zeta)[0 /Fit]]>>");
    set_ref(b, catalog(d), "Names",
            b.object("<</Dests<</Kids[" + std::to_string(leaf1) + " 0 R " + std::to_string(leaf2) + " 0 R]>>>>"));
    // In a PDF name #20 stands for a blank, so this key reads "Jane Doe" and is the target of the
    // first bookmark's /Dest. Both have to receive the same new name or the bookmark leads
    // nowhere.
    set_ref(b, catalog(d), "Dests", b.object("<</Jane#20Doe[0 /Fit]>>"));
    // Links: a booking link with a name in its query, a jump to the tree.
    add_annot(b, 0, b.object("<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/A<</S/URI"
                             "/URI(https://book.example/s?name=Margaret+Thornbury&ref=a%2fb&x=1)>>>>"));
    // A destination given as a string is looked up in the name tree, so this value has to change
    // together with the tree's key.
    add_annot(b, 0, b.object("<</Type/Annot/Subtype/Link/Rect[0 20 10 30]/A<</S/GoTo/D(Jane Doe)>>>>"));
    // A signature.
    add_annot(b, 0, b.object("<</Type/Annot/Subtype/Widget/FT/Sig/T(sig)/Rect[0 0 0 0]/V " +
                             std::to_string(b.object("<</Type/Sig/Contents<3082AB>/Cert(certificate)/Name(jdoe42)"
                                                     "/M(D:20240101120000Z)/ByteRange[0 10 20 30]"
                                                     "/Reason(Approved for Jane Doe)>>")) +
                             " 0 R>>"));
    // A Latin-1 script behind an open action.
    set_ref(b, catalog(d), "OpenAction",
            b.object("<</S/JavaScript/JS " +
                     std::to_string(b.stream("<<>>", "app.alert('Jane Doe, caf\xE9');")) + " 0 R>>"));
    // A comment by a bare login.
    add_annot(b, 0, b.object("<</Type/Annot/Subtype/Text/Rect[100 100 120 120]/T(rpettigrew)"
                             "/Contents(Call Jane Doe)/RC(<p>Call Jane Doe</p>)>>"));
    in = save(b, s);
    out = s.dir / "out.pdf";
    ScriptedEngine e = engine();
    // Runs without a registry of handlers, which only the attachment tests pass. The builder and
    // the engine end with the constructor; the tests work from the two files and the result.
    st = process_pdf(in, out, e);
  }
};

TEST(PdfDocumentPasses, PlantedValuesLeaveEveryStringAndStreamAndKeptDataStays) {
  Planted p;
  std::string all = everything(p.out);
  // Several of these are unknown to the engine: the author in the XMP, the signer's login and the
  // comment's login have to go because of the field they fill. The parts of a name are searched
  // one by one so that half a name left behind is noticed.
  for (const char* v : {"Jane Doe", "Jane%20Doe", "Margaret", "Thornbury", "Rosalind", "Pettigrew", "Hermione",
                        "Vautrin", "jdoe42", "rpettigrew", "certificate"})
    EXPECT_FALSE(has(all, v)) << v;
  for (const char* v : {"Acme Holdings", "Writer 7.2.1.4", "Appendix", "Zeta", "ref=a%2fb&x=1", "xmlns:x=\"adobe:ns:meta/\"",
                        "rdf:about=\"\"", "D:20240101120000Z"})
    EXPECT_TRUE(has(all, v)) << v;
  EXPECT_FALSE(has(pdftotext(p.out), "Jane Doe"));
  // A message is optional, but one saying "not checked" would mean that a part of this file was
  // passed over.
  EXPECT_FALSE(p.st.message && has(*p.st.message, "not checked")) << p.st.message.value_or("");
}

TEST(PdfDocumentPasses, EachPlaceKeepsItsForm) {
  Planted p;
  Document d = Document::open(p.out.string());
  pdf_obj* root = catalog(d);
  // The link's query: the person stand-in written with "+", the rest byte for byte.
  pdf_obj* annots = d.resolve(d.get(d.page_obj(0), "Annots"));
  std::string uri, goto_d;
  pdf_obj* sig = nullptr;
  pdf_obj* comment = nullptr;
  // Tells the annotations apart by the keys they carry instead of by position: an address, a jump,
  // a value (here just the signature has one) or the subtype Text.
  for (int i = 0; i < d.length(annots); ++i) {
    pdf_obj* a = d.resolve(d.item(annots, i));
    if (d.get(a, "A/URI")) uri = d.string_bytes(d.get(a, "A/URI"));
    if (d.get(a, "A/D")) goto_d = text_at(d, a, "A/D");
    if (d.get(a, "V")) sig = d.resolve(d.get(a, "V"));
    if (d.name(d.get(a, "Subtype")) == "Text") comment = a;
  }
  ASSERT_TRUE(has(uri, "https://book.example/s?name=")) << uri;
  EXPECT_TRUE(has(uri, "+")) << uri;
  EXPECT_TRUE(has(uri, "&ref=a%2fb&x=1")) << uri;
  // The signature: no signed data, no certificate, the name as a person,
  // the date and byte ranges untouched.
  ASSERT_TRUE(sig);
  // The entry stays but is empty, while the certificate below loses its key as well, hence the
  // comparison with a null pointer there.
  EXPECT_EQ(d.string_bytes(d.get(sig, "Contents")), "");
  EXPECT_EQ(d.get(sig, "Cert"), nullptr);
  EXPECT_NE(text_at(d, sig, "Name"), "jdoe42");
  EXPECT_FALSE(text_at(d, sig, "Name").empty());
  EXPECT_EQ(d.string_bytes(d.get(sig, "M")), "D:20240101120000Z");
  EXPECT_EQ(d.length(d.resolve(d.get(sig, "ByteRange"))), 4);
  EXPECT_TRUE(has(text_at(d, sig, "Reason"), "Approved for ")) << text_at(d, sig, "Reason");
  // The comment: its author a person stand-in, its rich text gone.
  ASSERT_TRUE(comment);
  EXPECT_NE(text_at(d, comment, "T"), "rpettigrew");
  EXPECT_EQ(d.get(comment, "RC"), nullptr);
  // The tree: each leaf sorted with its Limits, the root without; the
  // link's D names a key that is in the tree; the leaves still follow each
  // other in key order.
  pdf_obj* tree = d.resolve(d.get(root, "Names/Dests"));
  // In a name tree /Limits belongs to the nodes below the root; the root itself carries none.
  EXPECT_EQ(d.get(tree, "Limits"), nullptr);
  std::vector<std::string> keys;
  // Gathers the keys leaf by leaf in the order of /Kids. A node without /Kids or /Names gives a
  // null pointer, which the loop conditions test before asking for a length.
  std::function<void(pdf_obj*)> collect = [&](pdf_obj* node) {
    node = d.resolve(node);
    pdf_obj* kids = d.resolve(d.get(node, "Kids"));
    for (int i = 0; kids && i < d.length(kids); ++i) collect(d.item(kids, i));
    pdf_obj* names = d.resolve(d.get(node, "Names"));
    std::vector<std::string> mine;
    // /Names is a flat list of key, value, key, value, so the keys stand at 0, 2, 4 and so on. An
    // odd item at the end would have no value and is not read.
    for (int i = 0; names && i + 1 < d.length(names); i += 2) mine.push_back(text_of_string(d, d.item(names, i)));
    // The limits have to equal the first and last key. The first leaf began with Appendix and Jane
    // Doe, so once the second is renamed both the order and the limits must be worked out anew.
    if (!mine.empty() && d.get(node, "Limits")) {
      pdf_obj* lim = d.resolve(d.get(node, "Limits"));
      EXPECT_EQ(text_of_string(d, d.item(lim, 0)), mine.front());
      EXPECT_EQ(text_of_string(d, d.item(lim, 1)), mine.back());
    }
    keys.insert(keys.end(), mine.begin(), mine.end());
  };
  collect(tree);
  // The keys were appended leaf after leaf, so one test of the whole list covers the order inside
  // each leaf and from one leaf to the next. Readers search the tree by halving and would miss a
  // key out of order.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_NE(std::find(keys.begin(), keys.end(), goto_d), keys.end()) << goto_d;
  // The old-style dictionary's new name, and the bookmark's Dest following it.
  pdf_obj* dests = d.resolve(d.get(root, "Dests"));
  // Exactly one entry: the new name replaced the old key and was not added beside it.
  ASSERT_EQ(d.length(dests), 1);
  pdf_obj* first = d.resolve(d.get(root, "Outlines/First"));
  EXPECT_EQ(d.name(d.get(first, "Dest")), d.key_at(dests, 0));
  // The script stays Latin-1.
  std::string js = d.stream(d.xref_of(d.get(root, "OpenAction/JS")));
  // These two bytes open a UTF-16 text string. Finding them would mean the script had been written
  // in another encoding.
  EXPECT_NE(js.substr(0, 2), "\xFE\xFF");
  // In Latin-1 the accented letter is the single byte E9, in UTF-8 it would be C3 A9, so this
  // match also shows that the untouched part kept its bytes.
  EXPECT_TRUE(has(js, "caf\xE9")) << js;
  // Marked content: the ActualText literal became a FEFF hex string, the
  // Alt hex string without personal data stayed byte for byte.
  // Alt hex string without personal data, and the shown string that only
  // looks like a property list, stayed byte for byte.
  std::string content = d.page_content(1);
  std::string expected = MARKED;
  expected.replace(expected.find("(Jane Doe)"), 10, "<FEFF");
  EXPECT_EQ(content.substr(0, 20), expected.substr(0, 20)) << content;
  size_t rest = content.find(">> BDC BT /F1 12 Tf 72 700");
  ASSERT_NE(rest, std::string::npos) << content;
  EXPECT_EQ(content.substr(rest), MARKED.substr(MARKED.find(">> BDC BT /F1 12 Tf 72 700"))) << content;
}

// ---- attached files ----

std::string read_file(const fs::path& p) {
  // Reads the bytes unchanged. A file that cannot be opened gives an empty string, so callers test
  // for that where it matters.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds a file specification with an embedded stream; the stream's number.
int attach(Builder& b, const std::string& name, const std::string& bytes, std::vector<std::pair<std::string, int>>& tree,
           int stream = 0) {
  // A stream number of 0 asks for a new stream. With the number of an earlier one the new
  // specification shares that stream and `bytes` is ignored, which is how two names come to hold
  // one file.
  if (!stream)
    stream = b.stream("<</Type/EmbeddedFile/DL " + std::to_string(bytes.size()) + "/Params<</Size " +
                          std::to_string(bytes.size()) + "/CheckSum<00000000000000000000000000000000>>>>>",
                      bytes);
  // An empty name leaves out both name entries of the specification. The tree still needs a key,
  // so such a file is listed as zz-unnamed.
  std::string names = name.empty() ? "" : "/F(" + name + ")/UF(" + name + ")";
  int spec = b.object("<</Type/Filespec" + names + "/Desc(from Jane Doe)/EF<</F " + std::to_string(stream) + " 0 R>>>>");
  tree.emplace_back(name.empty() ? "zz-unnamed" : name, spec);
  return stream;
}

// Takes the list by value because it sorts it: keys of a name tree must be in order for readers to
// find them. An entry {"a.txt", 7} becomes "(a.txt)7 0 R ". Names go in unescaped, so they must
// not hold parentheses or backslashes. The catalog's whole /Names is replaced, so call it once,
// after the last attach.
void set_tree(Builder& b, std::vector<std::pair<std::string, int>> tree) {
  std::sort(tree.begin(), tree.end());
  std::string names;
  for (const auto& [k, v] : tree) names += "(" + k + ")" + std::to_string(v) + " 0 R ";
  set_ref(b, catalog(b.doc()), "Names", b.object("<</EmbeddedFiles<</Names[" + names + "]>>>>"));
}

// Attached files by name from a copy: (name, decoded bytes, stream dict).
std::map<std::string, std::string> attached(Document& d) {
  // Reads a tree whose root holds the entries itself, the shape set_tree writes. The map is keyed
  // by the tree's key and not by the name in the specification, so the unnamed file is found as
  // well.
  std::map<std::string, std::string> out;
  pdf_obj* names = d.resolve(d.get(catalog(d), "Names/EmbeddedFiles/Names"));
  for (int i = 0; names && i + 1 < d.length(names); i += 2) {
    pdf_obj* spec = d.resolve(d.item(names, i + 1));
    pdf_obj* ef = d.get(spec, "EF/F");
    out[text_of_string(d, d.item(names, i))] = d.stream(d.xref_of(ef));
  }
  return out;
}

// One file for each outcome: text and table redacted in place, a Word file rewritten by its own
// handler, and four that cannot be handled and must come out empty. The name is planted in those
// four too, so that leaving their bytes in the copy would be noticed.
TEST(PdfAttachments, EachFileIsRedactedByItsHandlerOrLeftOutAndListed) {
  Scratch s;
  Builder b;
  page_with(b, "BT /F1 12 Tf 72 720 Td (Margaret Thornbury wrote this.) Tj ET");
  std::vector<std::pair<std::string, int>> tree;
  std::string docx = read_file(fs::path(TW_OFFICE_FIXTURES) / "letter.docx");
  attach(b, "notes.txt", "Margaret Thornbury called.\n", tree);
  attach(b, "people.csv", "name,role\nMargaret Thornbury,buyer\n", tree);
  int docx_stream = attach(b, "letter.docx", docx, tree);
  attach(b, "old.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "Margaret Thornbury", tree);
  attach(b, "pack.zip", std::string("PK\x03\x04\x14\x00\x00\x00", 8) + "Margaret Thornbury\xFF", tree);
  // The length is given because the data starts with a zero byte, at which a plain literal would
  // end: 2 bytes, the 18 of the name and 1 more make 21.
  attach(b, "", std::string("\x00\x01Margaret Thornbury\xFF", 21), tree);
  attach(b, "broken.docx", std::string("PK\x03\x04garbage ", 12) + "Margaret Thornbury", tree);
  // Two specifications share this stream. A second pass over it would start from text that is
  // already redacted, so the exact comparison further down also guards against handling it twice.
  int shared = attach(b, "shared-a.txt", "Margaret Thornbury again.\n", tree);
  attach(b, "shared-b.txt", "", tree, shared);
  set_tree(b, tree);
  fs::path in = save(b, s), out = s.dir / "out.pdf";

  ScriptedEngine e = engine();
  e.finds.push_back({U"Tomas Lindqvist", "PERSON"});
  e.finds.push_back({U"Anna Berg", "PERSON"});
  // The registry supplies the handlers for the attached files, so it has to be filled before the
  // PDF is processed.
  Registry registry;
  install_format_handlers(registry);
  FileStats st = process_pdf(in, out, e, &registry);

  std::string all = everything(out);
  // Jane Doe is in none of the attached files; it comes from the description that attach gives
  // each specification.
  for (const char* v : {"Margaret Thornbury", "Thornbury", "Jane Doe"}) EXPECT_FALSE(has(all, v)) << v;
  Document d = Document::open(out.string());
  auto files = attached(d);
  std::string stand_in = to_utf8(e.replace_value(U"Margaret Thornbury", "PERSON"));
  EXPECT_EQ(files["notes.txt"], stand_in + " called.\n");
  EXPECT_EQ(files["people.csv"], "name,role\n" + stand_in + ",buyer\n");
  EXPECT_EQ(files["shared-a.txt"], stand_in + " again.\n");
  // Left out: emptied in place and listed under their names.
  for (const char* name : {"old.doc", "pack.zip", "zz-unnamed", "broken.docx"}) EXPECT_EQ(files[name], "") << name;
  ASSERT_TRUE(st.extra.contains("left_out"));
  std::string listed = st.extra["left_out"].dump();
  for (const char* name : {"old.doc", "pack.zip", "broken.docx"}) EXPECT_TRUE(has(listed, name)) << listed;
  // Three files with names and the one without make four. The count catches a file that is listed
  // twice or left out without need.
  EXPECT_EQ(st.extra["left_out"].size(), 4u) << listed;
  // The Word file: redacted in the same stream, its sizes and checksum right.
  std::string new_docx = files["letter.docx"];
  ASSERT_FALSE(new_docx.empty());
  EXPECT_NE(new_docx, docx);
  fs::path got = s.dir / "got.docx";
  // The temporary stream is closed at the end of this statement, so unzip finds the complete file.
  std::ofstream(got, std::ios::binary) << new_docx;
  std::string cmd = "unzip -p '" + got.string() + "' word/document.xml";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string xml;
  char buf[4096];
  size_t k;
  while (pipe && (k = fread(buf, 1, sizeof buf, pipe.get())) > 0) xml.append(buf, k);
  // Guards the next check: had unzip failed, the text would be empty and the absence of the name
  // would prove nothing.
  EXPECT_FALSE(xml.empty());
  EXPECT_FALSE(has(xml, "Lindqvist"));
  pdf_obj* names = d.resolve(d.get(catalog(d), "Names/EmbeddedFiles/Names"));
  for (int i = 0; i + 1 < d.length(names); i += 2) {
    if (text_of_string(d, d.item(names, i)) != "letter.docx") continue;
    pdf_obj* ef = d.resolve(d.get(d.resolve(d.item(names, i + 1)), "EF/F"));
    // The sizes and the checksum describe the decoded file, not its compressed stream, so they are
    // compared with the bytes read back. The checksum is the MD5 digest stored as 16 raw bytes,
    // which may include zeros, hence the explicit length below.
    EXPECT_EQ(static_cast<size_t>(d.number(d.get(ef, "DL"))), new_docx.size());
    EXPECT_EQ(static_cast<size_t>(d.number(d.get(ef, "Params/Size"))), new_docx.size());
    fz_md5 state;
    fz_md5_init(&state);
    fz_md5_update(&state, reinterpret_cast<const unsigned char*>(new_docx.data()), new_docx.size());
    unsigned char digest[16];
    fz_md5_final(&state, digest);
    EXPECT_EQ(d.string_bytes(d.get(ef, "Params/CheckSum")), std::string(reinterpret_cast<char*>(digest), 16));
  }
  (void)docx_stream;
}

TEST(PdfAttachments, PdfsAttachedToPdfsStopAtTheNestingLimit) {
  Scratch s;
  std::string inner;
  // Builds from the inside out: the first round makes a PDF without an attachment, and each later
  // round attaches the result of the one before. After 40 rounds `inner` is the outermost file.
  for (int level = 0; level < 40; ++level) {
    Builder b;
    page_with(b, "BT /F1 12 Tf 72 720 Td (Level for Jane Doe) Tj ET");
    if (!inner.empty()) {
      std::vector<std::pair<std::string, int>> tree;
      attach(b, "inner.pdf", inner, tree);
      set_tree(b, tree);
    }
    inner = b.bytes();
  }
  fs::path in = s.dir / "in.pdf", out = s.dir / "out.pdf";
  std::ofstream(in, std::ios::binary) << inner;
  ScriptedEngine e = engine();
  Registry registry;
  install_format_handlers(registry);
  FileStats st = process_pdf(in, out, e, &registry);
  EXPECT_TRUE(st.extra.contains("left_out")) << st.extra.dump();
  // Down the chain: every level read is redacted; the chain ends emptied.
  std::string bytes = read_file(out);
  int depth = 0;
  // Follows the attachments inwards until one is empty. The bound of 45 lies above the 40 levels
  // planted, so it cannot be what ends a chain of the expected form.
  while (!bytes.empty() && depth < 45) {
    Document d = Document::open_memory(bytes);
    EXPECT_FALSE(has(testing::mupdf_text(d, 0), "Jane Doe")) << depth;
    auto files = attached(d);
    bytes = files.count("inner.pdf") ? files["inner.pdf"] : "";
    ++depth;
  }
  // Fewer than 40 means the chain was cut before its innermost file, and more than 5 that nesting
  // of an ordinary depth is still processed. The exact limit is left open so that it can change
  // without touching this test.
  EXPECT_LT(depth, 40);
  EXPECT_GT(depth, 5);
}

// ---- form fields and appearances ----

// The size of the last "Tf" of a stream.
double last_size(const std::string& data) {
  // For "/Helv 12 Tf 2 6 Td" the first search stops at the blank after 12 and the second at the
  // blank before it, which leaves "12". A stream without the operator gives -1, a value that fails
  // the lower bound of the caller.
  size_t tf = data.rfind(" Tf");
  if (tf == std::string::npos) return -1;
  size_t s = data.rfind(' ', tf - 1);
  return std::atof(data.substr(s + 1, tf - s - 1).c_str());
}

// A size of 0 in the default appearance asks the viewer to fit the text to the box. Only the
// single-line field with that setting is required to shrink; for the others the test checks the
// value and the appearance string but not the drawn size.
TEST(PdfFields, AnAutoSizedFieldIsDrawnSmallerButKeepsItsAutoSize) {
  struct C {
    const char* name;
    const char* flags;   // field flags, PDF text
    const char* da;      // default appearance
    bool smaller;        // drawn below the appearance's 12
  } cases[] = {
      {"auto-sized", "", "/Helv 0 Tf 0 g", true},
      {"multi-line", "/Ff 4096", "/Helv 0 Tf 0 g", false},
      {"fixed size", "", "/Helv 12 Tf 0 g", false},
  };
  for (const auto& c : cases) {
    Scratch s;
    Builder b;
    page_with(b, "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
    int helv = b.object(HELV);
    // The old appearance draws a short text at 12 in a box 60 wide, so a size below 12 in the copy
    // has to come from fitting the new value.
    int ap = b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 60 20]/Resources<</Font<</Helv " +
                          std::to_string(helv) + " 0 R>>>>>>",
                      "/Tx BMC BT /Helv 12 Tf 2 6 Td (Ann Lee) Tj ET EMC");
    // Field and widget are one object here, so its number goes both into the page's /Annots and
    // into the form's /Fields.
    int w = b.object(std::string("<</Type/Annot/Subtype/Widget/FT/Tx/T(client)") + c.flags + "/DA(" + c.da +
                     ")/V(Margaret Thornbury)/Rect[0 0 60 20]/AP<</N " + std::to_string(ap) + " 0 R>>>>");
    add_annot(b, 0, w);
    set_ref(b, catalog(b.doc()), "AcroForm",
            b.object("<</Fields[" + std::to_string(w) + " 0 R]/DR<</Font<</Helv " + std::to_string(helv) +
                     " 0 R>>>>/DA(/Helv 0 Tf 0 g)>>"));
    fs::path out = s.dir / "out.pdf";
    ScriptedEngine e = engine();
    FileStats st = process_pdf(save(b, s), out, e);
    Document d = Document::open(out.string());
    pdf_obj* widget = d.resolve(d.item(d.resolve(d.get(d.page_obj(0), "Annots")), 0));
    EXPECT_FALSE(has(text_at(d, widget, "V"), "Thornbury")) << c.name;
    // Even where the text is drawn smaller, the field's own setting stays as it was. A size
    // written here would fix the field at it for whatever is typed later.
    EXPECT_EQ(d.string_bytes(d.get(widget, "DA")), c.da) << c.name;
    std::string drawn = d.stream(d.xref_of(d.get(widget, "AP/N")));
    EXPECT_FALSE(has(drawn, "Thornbury")) << c.name;
    double size = last_size(drawn);
    if (c.smaller) {
      EXPECT_GE(size, 4) << c.name << ": " << drawn;
      EXPECT_LT(size, 12) << c.name << ": " << drawn;
    }
    // The text after << is evaluated only if the check fails, and then the message exists, so
    // reading it there is sound. The same holds for the similar check on the file with skipped
    // numbers.
    EXPECT_FALSE(st.message && has(*st.message, "not updated")) << c.name << ": " << *st.message;
  }
}

// A file with a plain cross-reference table, object 1 the catalog; an empty
// object is a number the table skips.
std::string classic_pdf(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < objects.size(); ++i) {
    // An offset is noted for skipped numbers too, so that index i keeps meaning object i + 1. The
    // skipped ones are simply not written to the table below.
    at.push_back(pdf.size());
    if (!objects[i].empty()) pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 1\n0000000000 65535 f \n";
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i].empty()) continue;
    const std::string n = std::to_string(at[i]);
    // Each object gets a section of its own, which is what allows gaps. An entry must be exactly
    // 20 bytes: object 1 starts after the 9 bytes of the header, so its entry is 0000000009 00000
    // n, a blank and the line end.
    pdf += std::to_string(i + 1) + " 1\n" + std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  // /Size is the highest object number plus one, counting the skipped numbers.
  return pdf + "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// Numbers a file's table of objects skips (an incremental update or a
// deleted object leaves them) name no object and hold nothing to check.
TEST(PdfDocumentPasses, NumbersTheTableSkipsLeaveTheFileFullyChecked) {
  const std::string text = "BT /F1 11 Tf 72 700 Td (Referral for Jane Doe) Tj ET";
  Scratch s;
  fs::path in = s.dir / "in.pdf";
  // Objects 6 and 7 are the gaps. Object 8 comes after them and nothing refers to it, so its note
  // is cleaned or dropped only if the gaps do not end the work early.
  std::ofstream(in, std::ios::binary) << classic_pdf({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 4 0 R>>>>/Contents 5 0 R>>",
      HELV,
      "<</Length " + std::to_string(text.size()) + ">>\nstream\n" + text + "\nendstream",
      "",
      "",
      "<</Note(kept by Jane Doe)>>",
  });
  fs::path out = s.dir / "out.pdf";
  ScriptedEngine e = engine();
  FileStats st = process_pdf(in, out, e);
  EXPECT_EQ(st.status, FileStatus::ok);
  EXPECT_FALSE(st.message && has(*st.message, "not checked")) << *st.message;
  EXPECT_FALSE(has(everything(out), "Jane Doe"));
}

// Fields without an appearance of their own: MuPDF draws them for display in a
// side table of objects and throws that table away at the next edit, so a
// field's dictionary held from before a page load may be gone by the time
// its value is written.
TEST(PdfFields, EveryFieldWithoutAnAppearanceLosesItsValue) {
  Scratch s;
  Builder b;
  page_with(b, "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
  int helv = b.object(HELV);
  std::string fields;
  for (int i = 0; i < 4; ++i) {
    // Four fields stacked 30 apart, none with an /AP. More than one is needed, since writing the
    // first value is the edit that can invalidate what is held for the rest.
    int w = b.object("<</Type/Annot/Subtype/Widget/FT/Tx/T(client" + std::to_string(i) +
                     ")/DA(/Helv 0 Tf 0 g)/V(Margaret Thornbury)/Rect[0 " + std::to_string(30 * i) + " 160 " +
                     std::to_string(30 * i + 20) + "]>>");
    add_annot(b, 0, w);
    fields += std::to_string(w) + " 0 R ";
  }
  set_ref(b, catalog(b.doc()), "AcroForm",
          b.object("<</Fields[" + fields + "]/DR<</Font<</Helv " + std::to_string(helv) +
                   " 0 R>>>>/DA(/Helv 0 Tf 0 g)>>"));
  fs::path out = s.dir / "out.pdf";
  ScriptedEngine e = engine();
  process_pdf(save(b, s), out, e);
  Document d = Document::open(out.string());
  pdf_obj* annots = d.resolve(d.get(d.page_obj(0), "Annots"));
  ASSERT_EQ(d.length(annots), 4);
  for (int i = 0; i < 4; ++i) {
    std::string v = text_at(d, d.resolve(d.item(annots, i)), "V");
    // The value has to be replaced: an empty one would also pass the search for the old name, but
    // would mean the field had lost its content.
    EXPECT_FALSE(v.empty()) << i;
    EXPECT_FALSE(has(v, "Thornbury")) << i << ": " << v;
  }
  EXPECT_FALSE(has(everything(out), "Thornbury"));
}

TEST(PdfFields, AnAppearanceStillShowingANameIsBlankedInEveryStream) {
  Scratch s;
  Builder b;
  page_with(b, "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
  int helv = b.object(HELV);
  // A box too narrow to edit the streams' text on a page of their own: the
  // name still shows after the pass that edits stamps.
  std::string res = "<</Type/XObject/Subtype/Form/BBox[0 0 0.5 20]/Resources<</Font<</F1 " + std::to_string(helv) +
                    " 0 R>>>>>>";
  std::string drawn = "BT /F1 10 Tf 2 6 Td (Approved by Margaret Thornbury) Tj ET";
  // The same drawing four times in separate streams: two states of the normal appearance, one for
  // a pressed button and one for the pointer resting on it. /AS shows just the state On, so the
  // test demands that those not on display are blanked as well.
  int on = b.stream(res, drawn), off = b.stream(res, drawn), down = b.stream(res, drawn), roll = b.stream(res, drawn);
  add_annot(b, 0, b.object("<</Type/Annot/Subtype/Stamp/Rect[0 0 200 20]/AS/On/AP<</N<</On " + std::to_string(on) +
                           " 0 R/Off " + std::to_string(off) + " 0 R>>/D " + std::to_string(down) + " 0 R/R " +
                           std::to_string(roll) + " 0 R>>>>"));
  fs::path out = s.dir / "out.pdf";
  ScriptedEngine e = engine();
  FileStats st = process_pdf(save(b, s), out, e);
  ASSERT_TRUE(st.message.has_value());
  EXPECT_TRUE(has(*st.message, "page 1: an annotation's appearance showed personal data and was blanked"))
      << *st.message;
  Document d = Document::open(out.string());
  pdf_obj* stamp = d.resolve(d.item(d.resolve(d.get(d.page_obj(0), "Annots")), 0));
  // The streams still exist but are empty, so the references in /AP stay valid.
  for (const char* path : {"AP/N/On", "AP/N/Off", "AP/D", "AP/R"})
    EXPECT_EQ(d.stream(d.xref_of(d.get(stamp, path))), "") << path;
  EXPECT_FALSE(has(everything(out), "Thornbury"));
}

// ---- damaged and hostile input ----

std::string deflated(const std::string& bytes) {
  // The document is made only for its MuPDF context. The compressed data belongs to that context,
  // so it is copied into the string and then freed with the same context, before the document
  // goes.
  Document scratch = Document::create();
  fz_context* ctx = scratch.ctx();
  size_t n = 0;
  unsigned char* data = nullptr;
  guarded(ctx, "test", [&] {
    data = fz_new_deflated_data(ctx, &n, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                FZ_DEFLATE_BEST_SPEED);
  });
  std::string out(reinterpret_cast<char*>(data), n);
  fz_free(ctx, data);
  return out;
}

// Each case makes a small input that could cost endless time or much memory. The copy must still
// open and show its page. Where `words` is given, the message has to name the problem; where it is
// empty, the input has to be processed in full and the name be gone.
TEST(PdfBadInput, LoopsBombsAndFloodsEndWithAClearWarningOrReason) {
  struct C {
    const char* name;
    std::function<void(Builder&)> make;
    const char* words;  // expected in the message, or ""
  } cases[] = {
      {"name tree loop",
       [](Builder& b) {
         int node = b.object("<</Names[(Jane Doe)[0 /Fit]]>>");
         // The node is listed as its own child while also holding keys, so a walk that does not
         // remember where it has been would never end.
         set_ref(b, b.doc().object(node), "Kids", b.object("[" + std::to_string(node) + " 0 R]"));
         set_ref(b, catalog(b.doc()), "Names", b.object("<</Dests " + std::to_string(node) + " 0 R>>"));
       },
       ""},
      {"outline loop",
       [](Builder& b) {
         int item = b.object("<</Title(Jane Doe)>>");
         // The item is both its own first child and its own next sibling, so the descent and the
         // walk along the siblings each have a loop to get out of.
         set_ref(b, b.doc().object(item), "First", item);
         set_ref(b, b.doc().object(item), "Next", item);
         set_ref(b, catalog(b.doc()), "Outlines", b.object("<</First " + std::to_string(item) + " 0 R>>"));
       },
       ""},
      {"large XMP",
       [](Builder& b) {
         // 50 << 20 is 52,428,800 blanks, which deflate to a small stream. The size shows only on
         // decoding, so a limit on the stored length would not catch it.
         std::string xmp = "<x:xmpmeta><dc:creator>Jane Doe</dc:creator>" + std::string(size_t{50} << 20, ' ') +
                           "</x:xmpmeta>";
         set_ref(b, catalog(b.doc()), "Metadata",
                 b.stream("<</Type/Metadata/Subtype/XML/Filter/FlateDecode>>", deflated(xmp)));
       },
       "XML metadata too large, not checked"},
      {"Flate bomb attached",
       [](Builder& b) {
         // 80 << 20 is 83,886,080 bytes once decoded. The expected message names the file, so a
         // reader learns which attachment was not processed.
         int st = b.stream("<</Type/EmbeddedFile/Filter/FlateDecode>>", deflated(std::string(size_t{80} << 20, 'a')));
         int spec = b.object("<</Type/Filespec/F(bomb.txt)/EF<</F " + std::to_string(st) + " 0 R>>>>");
         set_ref(b, catalog(b.doc()), "Names",
                 b.object("<</EmbeddedFiles<</Names[(bomb.txt)" + std::to_string(spec) + " 0 R]>>>>"));
       },
       "attached file 'bomb.txt' could not be processed"},
      {"10,000 comments",
       [](Builder& b) {
         // The array of one page grows to 10,000 entries, each with a name to replace. Work that
         // rises with the square of their number would show here as a very slow test.
         for (int i = 0; i < 10000; ++i)
           add_annot(b, 0, b.object("<</Type/Annot/Subtype/Text/Rect[0 0 10 10]/Contents(Note " +
                                    std::to_string(i) + " for Jane Doe)>>"));
       },
       ""},
  };
  for (const auto& c : cases) {
    Scratch s;
    Builder b;
    page_with(b, "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
    c.make(b);
    fs::path out = s.dir / "out.pdf";
    ScriptedEngine e = engine();
    FileStats st = process_pdf(save(b, s), out, e);
    // Checked in each case: whatever was wrong with the input, another reader must still get the
    // page's text from the copy.
    EXPECT_FALSE(pdftotext(out).empty()) << c.name;
    if (*c.words) {
      ASSERT_TRUE(st.message.has_value()) << c.name;
      EXPECT_TRUE(has(*st.message, c.words)) << c.name << ": " << *st.message;
    } else {
      EXPECT_FALSE(has(everything(out), "Jane Doe")) << c.name;
    }
  }
}

}  // namespace
}  // namespace tw::pdf
