// Strings a PDF keeps away from its pages: addresses read in their decoded
// form and written back with unchanged characters as they stood, PDF string
// tokens and script texts decoded and encoded, XML metadata edited node by
// node, and the document passes over built files (Info, XMP, bookmarks,
// named trees, signatures, scripts, marked content).
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "formats/pdf/document_strings.h"
#include "formats/pdf/memory.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/scripted_engine.h"
#include "formats/pdf/string_codecs.h"
#include "formats/pdf/uri.h"
#include "formats/xml_strings.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

using testing::Builder;

ScriptedEngine names_engine() {
  ScriptedEngine e;
  e.finds = {{U"Jane Doe", "PERSON"}, {U"Zoë Brandt", "PERSON"}, {U"Margaret Thornbury", "PERSON"}};
  return e;
}

std::string u8(std::u32string_view s) { return to_utf8(s); }

// ---- decoding and re-encoding of addresses ----

TEST(PdfUri, DecodingKeepsEachCharactersSourceUnit) {
  struct C {
    const char* in;
    const char* text;  // decoded; "" when nothing decodes
    std::vector<const char*> units;  // of the characters that are not plain
  } cases[] = {
      {"https://x.org/b?name=Jane+Doe&id=7", "https://x.org/b?name=Jane Doe&id=7", {"+"}},
      {"C:/Users/Jane%20Doe/a.txt", "C:/Users/Jane Doe/a.txt", {"%20"}},
      {"https://x.org/Zo%C3%AB", "https://x.org/Zoë", {"%C3%AB"}},
      {"https://x.org/%E9t%e9", "https://x.org/\xC3\xA9t\xC3\xA9", {"%E9", "%e9"}},  // lone high escapes: Latin-1
      {"a+b?c=d+e", "", {}},                            // "+" outside a web address's query
      {"https://x.org/a+b", "", {}},                    // "+" but no query
      {"plain text", "", {}},
  };
  for (const auto& c : cases) {
    auto r = uri_decode(from_utf8(c.in));
    if (!*c.text) {
      EXPECT_FALSE(r.has_value()) << c.in;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.in;
    EXPECT_EQ(u8(r->text), c.text) << c.in;
    std::vector<std::string> odd;
    for (const auto& u : r->units)
      if (u.size() > 1 || u == U"+") odd.push_back(u8(u));
    EXPECT_EQ(odd, std::vector<std::string>(c.units.begin(), c.units.end())) << c.in;
  }
}

TEST(PdfUri, RedactionRewritesOnlyWhatChanged) {
  struct C {
    const char* in;
    const char* out;
  } cases[] = {
      // a person parameter with "+": the stand-in keeps "+", the rest byte for byte
      {"https://book.example/s?name=Jane+Doe&ref=a%2Fb&x=1", "https://book.example/s?name=Imogen+Ellis&ref=a%2Fb&x=1"},
      // the key alone makes a name-shaped value a person
      {"https://book.example/s?client=Rosalind+Pettigrew&t=%7e", "https://book.example/s?client=Casey+Norris&t=%7e"},
      // a path with "%20": the new space is written "%20", lower-case escapes stay
      {"file:///home/Jane%20Doe/caf%c3%a9.txt", "file:///home/Imogen%20Ellis/caf%c3%a9.txt"},
      // two escapes of one letter are read as that letter
      {"https://x.org/Zo%C3%AB%20Brandt/", "https://x.org/Avery%20Blake/"},
      // nothing changed: the source itself
      {"https://x.org/a%20b?q=x+y", "https://x.org/a%20b?q=x+y"},
  };
  for (const auto& c : cases) {
    ScriptedEngine e = names_engine();
    FileStats st;
    FileMemory m(e, st);
    EXPECT_EQ(u8(redact_text(m, from_utf8(c.in))), c.out) << c.in;
  }
}

TEST(PdfUri, NewCharactersAreEscapedOutsideTheSafeSets) {
  UriReading r = *uri_decode(U"https://x.org/a%20b?q=1");
  // "b" becomes "é" in the path, "1" becomes "a b" in the query.
  EXPECT_EQ(u8(uri_reencode(r, U"https://x.org/a é?q=a b")), "https://x.org/a%20%C3%A9?q=a+b");
}

TEST(PdfUri, AlignmentTakesTheEarliestLongestBlock) {
  auto runs = align(U"abxcd", U"abycd");
  std::string tags;
  for (const auto& r : runs) tags += r.tag;
  EXPECT_EQ(tags, "ere");
  runs = align(U"aa", U"a");  // the first "a" of the left text is kept
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].tag, 'e');
  EXPECT_EQ(runs[0].a0, 0u);
  EXPECT_EQ(runs[1].tag, 'd');
}

TEST(PdfUri, PersonKeys) {
  for (auto k : {U"name", U"ClientName", U"signer", U"modifiedBy", U"Author"}) EXPECT_TRUE(person_key(k)) << u8(k);
  for (auto k : {U"Company", U"creator", U"Producer", U"title", U"ref", U"id"}) EXPECT_FALSE(person_key(k)) << u8(k);
}

// ---- PDF string tokens and script texts ----

TEST(PdfStringCodecs, TokensDecode) {
  struct C {
    std::string token;
    std::u32string text;
  } cases[] = {
      {"(Jane \\(Doe\\))", U"Jane (Doe)"},
      {"(a\\8b\\9)", U"a8b9"},              // a backslash before 8 or 9 is dropped
      {"(a\\\r\nb)", U"ab"},                // CR LF continuation
      {"(\\101\\1012)", U"AA2"},            // octal, at most three digits
      {"<4a 61 6>", U"Ja`"},                // white space skipped, odd digit padded
      {"<FEFF004A00F6>", U"Jö"},
      {"(\xEF\xBB\xBFZo\xC3\xAB)", U"Zoë"},
      {"(\xE9t\xE9)", U"été"},              // Latin-1 without a mark
  };
  for (const auto& c : cases) {
    auto t = decode_pdf_string(c.token);
    ASSERT_TRUE(t.has_value()) << c.token;
    EXPECT_EQ(*t, c.text) << c.token;
  }
  EXPECT_EQ(encode_pdf_string(U"Jö"), "<FEFF004A00F6>");
  EXPECT_EQ(pdf_string_end("x (a(b)\\)c) y", 2), 11u);
  EXPECT_EQ(pdf_string_end("(open", 0), std::nullopt);
  EXPECT_EQ(pdf_string_end("<41", 0), std::nullopt);
}

TEST(PdfStringCodecs, ScriptTextsKeepTheirEncoding) {
  struct C {
    std::string bytes;
    std::u32string new_text;
    std::string out;
  } cases[] = {
      {"var n = 'Ren\xE9';", U"var n = 'Ané';", "var n = 'An\xE9';"},                    // Latin-1 stays Latin-1
      {"var n = 'Ren\xE9';", U"var n = 'Ωmega';", std::string("\xFE\xFF\0v\0a\0r\0 \0n\0 \0=\0 \0'\x03\xA9\0m\0e\0g\0a\0'\0;", 34)},
      {"x = 'Zo\xC3\xAB';", U"x = 'Anna';", "x = 'Anna';"},                             // UTF-8 stays UTF-8
      {std::string("\xFE\xFF\0a", 4), U"b", std::string("\xFE\xFF\0b", 4)},              // the mark stays
  };
  for (const auto& c : cases) {
    StreamText st = decode_stream_text(c.bytes);
    EXPECT_EQ(encode_stream_text(c.new_text, st.encoding), c.out);
  }
}

// ---- XML metadata ----

TEST(PdfXml, NodesAndPrefixedAttributesChangeEverythingElseStays) {
  std::u32string xmp =
      U"<?xpacket begin=\"\" id=\"W5M0\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      U"<rdf:Description rdf:about=\"Jane Doe\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Author='Rosalind Pettigrew'"
      U" pdf:Producer=\"Writer 7.2.1.4\">"
      U"<dc:creator><rdf:Seq><rdf:li>Rosalind Pettigrew</rdf:li></rdf:Seq></dc:creator>"
      U"<dc:title>Notes for Jane Doe &amp; Co</dc:title>"
      U"<pdf:Producer>Writer 7.2.1.4</pdf:Producer></rdf:Description>"
      // A photo's people and face regions are persons too.
      U"<rdf:Description mwg-rs:Name=\"Rosalind Pettigrew\"><Iptc4xmpExt:PersonInImage><rdf:Bag>"
      U"<rdf:li>Rosalind Pettigrew</rdf:li></rdf:Bag></Iptc4xmpExt:PersonInImage></rdf:Description></x:xmpmeta>"
      // Text outside every element (a damaged packet) is read as well.
      U" for Jane Doe";
  std::vector<std::pair<std::string, ValueKind>> calls;
  auto out = redact_xml(xmp, [&](std::u32string_view v, ValueKind k) {
    calls.emplace_back(u8(v), k);
    std::u32string s(v);
    if (k == ValueKind::person && v == U"Rosalind Pettigrew") return std::u32string(U"O'Hara Lee");
    size_t p = s.find(U"Jane Doe");
    if (p != std::u32string::npos) s.replace(p, 8, U"Greer Harper");
    return s;
  });
  std::string o = u8(out);
  EXPECT_NE(o.find("pdf:Author='O&apos;Hara Lee'"), std::string::npos) << o;
  EXPECT_NE(o.find("<dc:creator><rdf:Seq><rdf:li>O'Hara Lee</rdf:li>"), std::string::npos) << o;
  EXPECT_NE(o.find("mwg-rs:Name=\"O'Hara Lee\""), std::string::npos) << o;
  EXPECT_NE(o.find("<rdf:Bag><rdf:li>O'Hara Lee</rdf:li>"), std::string::npos) << o;
  EXPECT_NE(o.find("</x:xmpmeta> for Greer Harper"), std::string::npos) << o;
  EXPECT_NE(o.find("Notes for Greer Harper &amp; Co"), std::string::npos) << o;
  EXPECT_NE(o.find("rdf:about=\"Jane Doe\""), std::string::npos) << o;  // rdf: attributes untouched
  EXPECT_NE(o.find("xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""), std::string::npos) << o;
  EXPECT_NE(o.find("<?xpacket begin=\"\" id=\"W5M0\"?>"), std::string::npos) << o;
  // The producer is read as software, in the element and the attribute.
  int software = 0;
  for (const auto& [v, k] : calls)
    if (v == "Writer 7.2.1.4") {
      EXPECT_EQ(k, ValueKind::software);
      ++software;
    }
  EXPECT_EQ(software, 2);
}

}  // namespace
}  // namespace tw::pdf
