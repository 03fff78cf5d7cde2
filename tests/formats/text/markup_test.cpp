// HTML and XML with a scripted engine: values across inline tags, character
// references, attributes by kind, links following renamed files, element
// names, scripts and styles, and embedded data: content.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/text/decoding.h"
#include "formats/text/mail.h"
#include "formats/text/mail_transfer.h"
#include "formats/text/markup.h"
#include "tests/formats/text/mail_fake.h"

namespace tw {
namespace {

using testing_mail::FakeMail;

// Redacts one HTML page with the fields of the given fake. It calls fake.get() anew on each use,
// so a test that first changes the engine, by adding renames or callbacks, keeps its own copy and
// calls redact_html directly.
std::u32string html(std::u32string_view text, FakeMail& fake, FileStats* stats = nullptr) {
  return redact_html(text, fake.get().fields, stats);
}

// The fake's name is not on the page, so a difference can only come from splitting and rejoining
// it. The page mixes spellings that a normalising writer would change: a named and a numeric
// reference for the same letter, a reference without its semicolon, and unquoted, single-quoted
// and empty attributes.
TEST(Markup, PageWithoutPersonalDataComesBackExactly) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}}};
  std::u32string page =
      U"<!DOCTYPE html>\n<html lang=en><head><meta charset=\"utf-8\"><title>Report &amp; figures</title>\n"
      U"<!-- build 42 --><style>p { color: red } /* main */</style></head>\n"
      U"<body class='x'><p>Caf&eacute; &#233;t&eacute; &copy 2024 <b>bold</b> <a href=\"a%20b.html\">link</a></p>\n"
      U"<img src=x.png alt=''><br/><![CDATA[ raw ]]><?php echo 1; ?></body></html>\n";
  EXPECT_EQ(html(page, fake), page);
  // The page is not well-formed XML, with its unquoted lang and unclosed meta, yet the XML pass
  // has to return it unchanged as well.
  EXPECT_EQ(redact_xml(page, fake.get().fields, nullptr), page);
}

TEST(Markup, NameAcrossInlineTagsIsOneValueInHtmlAndTwoInXml) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}}};
  // The match runs across the inline tag, and the new name is split the same way: Mia stays before
  // the b element and Holm inside it.
  EXPECT_EQ(html(U"<p>Dear Jane <b>Roe</b>,</p>", fake), U"<p>Dear Mia <b>Holm</b>,</p>");
  // A paragraph's end separates text, so Jane and Roe are read apart and neither alone is a value
  // this fake lists.
  EXPECT_EQ(html(U"<p>Jane</p><p>Roe</p>", fake), U"<p>Jane</p><p>Roe</p>");
  EXPECT_EQ(redact_xml(U"<p>Jane <b>Roe</b></p>", fake.get().fields, nullptr), U"<p>Jane <b>Roe</b></p>");
  // An inline tag's own attributes are read too.
  FakeMail title{{{U"Jane Roe", U"Mia Holm"}, {U"Jane", U"Mia"}}};
  EXPECT_EQ(html(U"<p>Hi <span title=\"Jane\">there</span></p>", title), U"<p>Hi <span title=\"Mia\">there</span></p>");
}

TEST(Markup, CharacterReferencesDecodeForDetectionAndStayOutsideTheValue) {
  // The second replacement contains an ampersand and angle brackets, which have to be escaped when
  // it is written into text or an attribute.
  FakeMail fake{{{U"Zoë Roe", U"Mia Holm"}, {U"Tom Ek", U"A&B <C>"}}};
  EXPECT_EQ(html(U"<p>&copy; Zo&euml; Roe&#44; ok</p>", fake), U"<p>&copy; Mia Holm&#44; ok</p>");
  EXPECT_EQ(html(U"<p>Zo&#235; Roe</p>", fake), U"<p>Mia Holm</p>");
  EXPECT_EQ(html(U"<p>Tom Ek</p>", fake), U"<p>A&amp;B &lt;C&gt;</p>");
  EXPECT_EQ(html(U"<p title=\"Tom Ek\">x</p>", fake), U"<p title=\"A&amp;B &lt;C&gt;\">x</p>");
  // Joining the dec parts of the units gives the text that detection reads. HTML accepts the
  // ampersand reference without its semicolon, while an unknown name stays as literal text.
  auto units = detail::_entity_units(U"a&amp b&unknown; c&lt;", false);
  std::u32string dec;
  for (const U& u : units) dec += u.dec;
  EXPECT_EQ(dec, U"a& b&unknown; c<");
  // In XML a reference needs its semicolon, and an entity of the document is markup.
  std::u32string xdec;
  // The unterminated reference now stays as typed, and the own entity adds nothing to the decoded
  // text.
  for (const U& u : detail::_entity_units(U"a&amp b&own; c&lt;", true)) xdec += u.dec;
  EXPECT_EQ(xdec, U"a&amp b c<");
}

// The attribute's name decides whether it is read: alt and title are, while class, id and style
// are not. For meta, the name beside it decides, so content is read for author but not for
// viewport. A cid link refers to a message part by its identifier and has to keep it. In the tel
// link only 555 0100 is listed, so +1 stays.
TEST(Markup, AttributesByKind) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}, {U"555 0100", U"555 0199", "PHONE"}}};
  struct Case {
    std::u32string in, want;
  } cases[] = {
      {U"<img alt=\"Jane Roe\" class=\"Jane Roe\" id='Jane Roe' style=\"Jane Roe\">",
       U"<img alt=\"Mia Holm\" class=\"Jane Roe\" id='Jane Roe' style=\"Jane Roe\">"},
      {U"<meta name=\"viewport\" content=\"Jane Roe\"><meta name=\"author\" content=\"Jane Roe\">",
       U"<meta name=\"viewport\" content=\"Jane Roe\"><meta name=\"author\" content=\"Mia Holm\">"},
      {U"<a href=\"tel:+1 555 0100\">call</a>", U"<a href=\"tel:+1 555 0199\">call</a>"},
      {U"<a title=Jane>x</a>", U"<a title=Jane>x</a>"},
      {U"<img title=\"Jane Roe\" src=\"cid:Jane Roe\">", U"<img title=\"Mia Holm\" src=\"cid:Jane Roe\">"},
  };
  for (const Case& c : cases) EXPECT_EQ(html(c.in, fake), c.want) << to_utf8(c.in);
  // Only the quote that would end the attribute is escaped. The single-quoted title escapes the
  // apostrophe and leaves the double quotes, and the double-quoted alt does the reverse.
  FakeMail quoted{{{U"Jane Roe", U"O'Neil \"Jo\""}}};
  EXPECT_EQ(html(U"<a title='Jane Roe' alt=\"Jane Roe\">x</a>", quoted),
            U"<a title='O&#39;Neil \"Jo\"' alt=\"O'Neil &quot;Jo&quot;\">x</a>");
}

TEST(Markup, ScriptsStylesCommentsAndInstructions) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}, {U"Zoë Ek", U"Åsa Lind"}}};
  EXPECT_EQ(html(U"<script>var n = 'Jane Roe';</script><!-- by Jane Roe -->", fake),
            U"<script>var n = 'Mia Holm';</script><!-- by Mia Holm -->");
  // In a stylesheet, comments and the string of a content property are read. The class selector
  // and the string under x stay, since a changed selector would no longer match its elements.
  EXPECT_EQ(html(U"<style>/* Jane Roe */ p::before { content: \"Jane Roe\" } .Jane { x: 'Jane Roe' }</style>", fake),
            U"<style>/* Mia Holm */ p::before { content: \"Mia Holm\" } .Jane { x: 'Jane Roe' }</style>");
  {
    AsciiHtmlScope ascii(true);
    EXPECT_EQ(html(U"<script>n = 'Zoë Ek'</script>", fake), U"<script>n = '\\u00c5sa Lind'</script>");
  }
  // The XML declaration stays as it is, while the body of another instruction and the CDATA text
  // are read.
  EXPECT_EQ(redact_xml(U"<?xml version=\"1.0\"?><?note by Jane Roe?><a><![CDATA[Jane Roe]]></a>", fake.get().fields, nullptr),
            U"<?xml version=\"1.0\"?><?note by Mia Holm?><a><![CDATA[Mia Holm]]></a>");
  // An entity's quoted value appears wherever the document refers to it, so the declarations
  // inside the doctype are searched too.
  EXPECT_EQ(html(U"<!DOCTYPE x [<!ENTITY who \"Jane Roe\"><!-- Jane Roe -->]>", fake),
            U"<!DOCTYPE x [<!ENTITY who \"Mia Holm\"><!-- Mia Holm -->]>");
  // A conditional comment holds markup of its own: the name is replaced between the inner tags,
  // and the if and endif markers survive.
  EXPECT_EQ(html(U"<!--[if IE]><p>Jane Roe</p><![endif]-->", fake), U"<!--[if IE]><p>Mia Holm</p><![endif]-->");
}

// The underscore in Jane_Roe reads as a space for matching and is put back in Mia_Holm, with the x
// prefix kept. Both tags need the same new name, or the document stops being well-formed.
// first_name and Customer.Address are labels rather than persons, so they stay.
TEST(Markup, XmlElementNamesThatAreAPersonAreRenamedEverywhere) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}}};
  std::u32string in = U"<list><x:Jane_Roe>Jane Roe</x:Jane_Roe><first_name>a</first_name><Customer.Address>b</Customer.Address></list>";
  FileStats stats;
  EXPECT_EQ(redact_xml(in, fake.get().fields, &stats),
            U"<list><x:Mia_Holm>Mia Holm</x:Mia_Holm><first_name>Va</first_name><Customer.Address>b</Customer.Address></list>");
  // The value under a first-name element is a name by its label, whatever it reads.
  EXPECT_EQ(stats.by_type_of("PERSON"), 3);
}

TEST(Markup, LinksFollowRenamedFilesAndKeepTheirEscapes) {
  // Jane Roe is not listed here, so a new folder name in a link can only come from the renames
  // map.
  FakeMail fake{{{U"jane@2x.png", U"x@y.png", "EMAIL"}}};
  std::map<std::u32string, std::optional<std::u32string>> renames = {{U"Jane Roe letter_files", U"Mia Holm letter_files"},
                                                                     {U"photo.jpg", U"p1.jpg"}};
  MailEngine e = fake.get();
  // The engine holds a pointer to the map, which therefore has to outlive every call that uses e.
  e.fields.renames = &renames;
  // The folder is compared in decoded form, with spaces for %20, and the new name gets its spaces
  // escaped again as the link had them.
  EXPECT_EQ(redact_html(U"<img src=\"Jane%20Roe%20letter_files/image002.png\">", e.fields, nullptr),
            U"<img src=\"Mia%20Holm%20letter_files/image002.png\">");
  // A full web address points at another host, not at the renamed files, so the same folder name
  // in it is left alone.
  EXPECT_EQ(redact_html(U"<a href=\"https://x.example/Jane Roe letter_files/a\">w</a>", e.fields, nullptr),
            U"<a href=\"https://x.example/Jane Roe letter_files/a\">w</a>");
  // Each srcset entry is a link followed by a density. The first follows its renamed file and
  // keeps 1x; the second is listed as an EMAIL, but that reading is withdrawn because it is a
  // picture's name.
  EXPECT_EQ(redact_html(U"<img srcset=\"photo.jpg 1x, jane@2x.png 2x\">", e.fields, nullptr),
            U"<img srcset=\"p1.jpg 1x, jane@2x.png 2x\">");
}

// Inside a link, readings that would only break it are withdrawn: an address
// that is a picture's name, a generic file name, a character set; a name in
// the link stays a name.
TEST(Markup, LinkReadingsThatAreOnlyFileNamesOrTechnicalTokensAreWithdrawn) {
  // The value is the piece of the link that a reading covers, and kept says whether the reading
  // should survive. The generic picture name is tried with and without its extension. In
  // scan_3_Jane a name remains beside the generic part, so that reading stays.
  struct Case {
    std::u32string_view link, value;
    const char* etype;
    bool kept;
  } cases[] = {
      {U"img/jane@2x.png", U"jane@2x.png", "EMAIL", false},
      {U"mailto:jane@example.org", U"jane@example.org", "EMAIL", true},
      {U"letter_files/image001.png", U"image001.png", "PERSON", false},
      {U"letter_files/image001.png", U"image001", "PERSON", false},
      {U"files/IMG_0042.jpg", U"IMG_0042.jpg", "USERNAME", false},
      {U"files/clip_image002.gif", U"clip_image002", "PERSON", false},
      {U"page.html?charset=utf-8", U"utf-8", "ID_NUMBER", false},
      {U"page.html?enc=iso-8859-1", U"iso-8859-1", "PHONE", false},
      {U"people/Jane_Roe.html", U"Jane_Roe", "PERSON", true},
      {U"people/Jane Roe.pdf", U"Jane Roe.pdf", "PERSON", true},
      {U"scans/scan_3_Jane.pdf", U"scan_3_Jane", "PERSON", true},
  };
  for (const Case& c : cases) {
    size_t at = c.link.find(c.value);
    // A value missing from its link would give an edit with meaningless bounds, so the test stops
    // here.
    ASSERT_NE(at, std::u32string_view::npos) << to_utf8(c.value);
    Edit e{at, at + c.value.size(), U"x", c.etype};
    EXPECT_EQ(detail::_keep_url_result(c.link, e), c.kept) << to_utf8(c.link) << " " << to_utf8(c.value);
  }
  FakeMail fake{{{U"image001", U"Mia", "PERSON"}, {U"Jane Roe", U"Mia Holm", "PERSON"}}};
  // The same rule through the whole pass: both the folder and the picture are read as persons, and
  // only the picture's reading is withdrawn.
  EXPECT_EQ(html(U"<img src=\"Jane Roe_files/image001.png\">", fake), U"<img src=\"Mia Holm_files/image001.png\">");
}

TEST(Markup, PercentEscapesReadAsCharacters) {
  FakeMail fake{{{U"René", U"Anna"}}};
  // The escapes %C3 and %A9 are the two UTF-8 bytes of é, so they have to be decoded together
  // before René can match. The %20 after the match is left as written.
  EXPECT_EQ(html(U"<a href=\"/people/Ren%C3%A9%20file.html\">x</a>", fake), U"<a href=\"/people/Anna%20file.html\">x</a>");
  std::u32string dec;
  // %40 and %2E become an at sign and a dot, while %ZZ is not hexadecimal and passes through as
  // typed.
  for (const U& u : detail::_url_units(U"mailto:a%40b%2Ec%ZZ", false)) dec += u.dec;
  EXPECT_EQ(dec, U"mailto:a@b.c%ZZ");
}

TEST(Markup, DataUrisAreRedactedOrLeftOut) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}}};
  MailEngine e = fake.get();
  // Only .png is claimed, and its handler throws, so the links below meet both a failing handler
  // and a type that is not claimed.
  e.claimed = [](const std::string& ext) { return ext == ".png"; };
  e.attach = [](std::string_view, const std::string&, FileStats&) -> std::optional<AttachmentOutput> {
    throw std::runtime_error("unreadable picture");
  };
  e.embedded = attachment_road();
  // redact_html receives only e.fields, so this scope is what lets it reach the engine's
  // callbacks. It takes a pointer, so e is declared first and outlives it.
  MarkupContextScope scope(&e);
  FileStats stats;
  std::u32string text64 = from_utf8(base64_encode("Jane Roe"));
  // The name is invisible in base64, so the payload is decoded, redacted and encoded again. The
  // percent-escaped form below keeps its own encoding.
  EXPECT_EQ(redact_html(U"<a href=\"data:text/plain;base64," + text64 + U"\">t</a>", e.fields, &stats),
            U"<a href=\"data:text/plain;base64," + from_utf8(base64_encode("Mia Holm")) + U"\">t</a>");
  EXPECT_EQ(redact_html(U"<a href=\"data:text/plain,Jane%20Roe!\">t</a>", e.fields, &stats),
            U"<a href=\"data:text/plain,Mia%20Holm!\">t</a>");
  // A picture its handler cannot read is blanked with a note.
  EXPECT_EQ(redact_html(U"<img src=\"data:image/png;base64,AAAA\">", e.fields, &stats),
            U"<img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\">");
  // The same stats object collects over all the calls, so a count of 1 also shows that the two
  // text links were not blanked.
  EXPECT_EQ(stats.extra["blanked_inline"], 1);
  // Content no handler reads is never written unchanged: left out and listed.
  EXPECT_EQ(redact_html(U"<link href=\"data:font/woff2;base64,d09GMgABAAAA\">", e.fields, &stats),
            U"<link href=\"data:font/woff2;base64,\">");
  ASSERT_TRUE(stats.extra["left_out"].is_array());
  EXPECT_EQ(stats.extra["left_out"].size(), 1u);
}

TEST(Markup, JsonScriptsGoToTheFamilyDispatch) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}}};
  MailEngine e = fake.get();
  std::vector<std::u32string> kinds;
  // The returned text shares nothing with the script's content, so the output shows that the
  // callback's result replaces the body whole.
  e.family = [&](std::u32string text, std::string_view kind, FileStats*) {
    kinds.emplace_back(from_utf8(std::string(kind)));
    return U"{\"n\": 1}";
  };
  MarkupContextScope scope(&e);
  EXPECT_EQ(redact_html(U"<script type=\"application/ld+json\">{\"name\": \"Jane Roe\"}</script><p>Jane Roe</p>", e.fields, nullptr),
            U"<script type=\"application/ld+json\">{\"n\": 1}</script><p>Mia Holm</p>");
  // One entry means that the script alone went through the callback, with its media type turned
  // into .json.
  EXPECT_EQ(kinds, std::vector<std::u32string>{U".json"});
}

TEST(Markup, EscapesAndRequoting) {
  // With 0 for the quote, the value has no delimiters, so a space or tab would end it and is
  // escaped along with both quotes and the ampersand.
  EXPECT_EQ(detail::_esc_attr(0)(U"a b\t\"c'&"), U"a&#32;b&#9;&quot;c&#39;&amp;");
  // The second argument is a link whose style is followed. It contains escapes, so é and the space
  // are escaped too; the next one has a plain space, so both stay and only the angle bracket is
  // escaped.
  EXPECT_EQ(detail::_esc_url_attr(U'"', U"a%C3%A9")(U"é x"), U"%C3%A9%20x");
  EXPECT_EQ(detail::_esc_url_attr(U'"', U"a b")(U"é x<"), U"é x%3C");
  // The model escapes the angle brackets but leaves the slash and its ü plain, so é is written as
  // its two raw bytes.
  EXPECT_EQ(detail::_requote_like("<svg>é</svg>", U"%3Csvg%3Eü%3C/svg%3E"), "%3Csvg%3E\xC3\xA9%3C/svg%3E");
  EXPECT_EQ(detail::_requote_like("a b", U"x%20y"), "a%20b");
}

// A firm's signature or letterhead keeps the firm's street, town and phone
// in an HTML page as in plain text, whether its lines are broken by <br>,
// by a block per line (as mail programs write them) or by paragraphs; an
// empty paragraph or a doubled break ends the block, and lines under no firm
// stay personal.
TEST(Markup, AFirmsBlockOfLinesKeepsItsAddressAsInPlainText) {
  // Every detail is listed with a replacement, so one that survives was kept because of the firm's
  // block and not for want of a reading.
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"},
                 {U"12 High Street", U"9 Low Road", "STREET_ADDRESS"},
                 {U"4 Oak Lane", U"7 Elm Row", "STREET_ADDRESS"},
                 {U"Kellbridge", U"Norton", "CITY"},
                 {U"KB1 2AB", U"NR2 9ZZ", "ZIP"},
                 {U"020 7946 0000", U"020 7946 1111", "PHONE"}}};
  struct Case {
    const char* name;
    std::u32string page;
    std::vector<std::u32string> kept, gone;
  };
  // The newline inside the firm's paragraph is mere white space, so its name still counts as one
  // line. A paragraph holding only a no-break space counts as empty.
  const std::vector<Case> cases = {
      {"lines broken by <br>",
       U"<p>Kind regards,<br>Jane Roe</p><p>Kestrel Partners LLP<br>12 High Street<br>Kellbridge KB1 2AB<br>"
       U"Tel: 020 7946 0000</p>",
       {U"12 High Street", U"Kellbridge KB1 2AB", U"020 7946 0000"},
       {U"Jane Roe"}},
      {"a block per line",
       U"<div>Kestrel Partners LLP</div><div>12 High Street</div><div>Kellbridge KB1 2AB</div>"
       U"<div>Tel: 020 7946 0000</div>",
       {U"12 High Street", U"Kellbridge KB1 2AB", U"020 7946 0000"},
       {}},
      {"a paragraph per line, the firm's line broken in the source",
       U"<p class=MsoNormal>Kestrel Partners\nLLP</p>\n<p class=MsoNormal>12 High Street</p>\n"
       U"<p class=MsoNormal><span>Kellbridge</span> KB1 2AB</p>",
       {U"12 High Street", U"<span>Kellbridge</span> KB1 2AB"},
       {}},
      {"an empty paragraph ends the block",
       U"<p>Kestrel Partners LLP</p><p>&nbsp;</p><p>4 Oak Lane</p>", {U"Kestrel Partners LLP"}, {U"4 Oak Lane"}},
      {"a doubled break ends the block",
       U"<p>Kestrel Partners LLP<br>12 High Street<br><br>4 Oak Lane</p>", {U"12 High Street"}, {U"4 Oak Lane"}},
      {"no firm above",
       U"<p>Jane Roe<br>4 Oak Lane<br>Kellbridge KB1 2AB</p>", {}, {U"Jane Roe", U"4 Oak Lane", U"Kellbridge", U"KB1 2AB"}},
  };
  for (const Case& c : cases) {
    std::u32string out = html(c.page, fake);
    for (const auto& k : c.kept) EXPECT_NE(out.find(k), std::u32string::npos) << c.name << ": " << to_utf8(out);
    for (const auto& g : c.gone) EXPECT_EQ(out.find(g), std::u32string::npos) << c.name << ": " << to_utf8(out);
  }
}

// A town on a line of its own between a home street and a postcode goes
// with them, as in plain text where the lines are read together; a firm's
// block keeps it, and a town line without both neighbours stays.
TEST(Markup, AHomeAddressesTownOnALineOfItsOwnGoesWithIt) {
  // Ossett is not listed, so only its place between street and postcode can get it replaced. The
  // fake then puts a V in front, which is why the check looks for VOssett.
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"},
                 {U"4 Oak Lane", U"7 Elm Row", "STREET_ADDRESS"},
                 {U"12 High Street", U"9 Low Road", "STREET_ADDRESS"},
                 {U"WF5 9DL", U"NR2 9ZZ", "ZIP"}}};
  struct Case {
    const char* name;
    std::u32string page;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"a home address", U"<p>Jane Roe<br>4 Oak Lane<br>Ossett<br>WF5 9DL</p>", true},
      {"lines laid out in the source", U"<p>Jane Roe<br>\n  4 Oak Lane<br>\n  Ossett<br>\n  WF5 9DL</p>", true},
      {"a firm's block", U"<p>Kestrel Partners LLP<br>12 High Street<br>Ossett<br>WF5 9DL</p>", false},
      {"no postcode below", U"<p>Jane Roe<br>4 Oak Lane<br>Ossett</p>", false},
      {"a sentence, not a town", U"<p>4 Oak Lane<br>See you soon<br>WF5 9DL</p>", false},
  };
  for (const Case& c : cases) {
    std::u32string out = html(c.page, fake);
    EXPECT_EQ(out.find(U"VOssett") != std::u32string::npos, c.replaced) << c.name << ": " << to_utf8(out);
  }
}

TEST(Markup, EveryCutOfACleanPageComesBackAsItWas) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}}};
  std::u32string page =
      U"<!DOCTYPE html [<!ENTITY x \"y\">]><html><head><meta name=viewport content=\"w\"><style>/* a */ p{content:'b'}</style>"
      U"<script>var s = '<p>';</script></head><body><!--[if IE]><p>old</p><![endif]--><p title='t &amp; u'>caf&eacute; "
      U"<b>bold</b> &#x41;&#66 <a href=\"x%20y.html?q=1&amp;r=2\">l</a></p><![CDATA[c]]><?pi body?></body></html>";
  // The bound is inclusive, so the cuts go from empty text to the whole page. Those between end
  // inside tags, quoted values, references, comments and the script, and the unfinished tail has
  // to come back as it stands, neither dropped nor completed.
  for (size_t cut = 0; cut <= page.size(); ++cut) {
    std::u32string part = page.substr(0, cut);
    EXPECT_EQ(redact_html(part, fake.get().fields, nullptr), part) << "cut " << cut;
    EXPECT_EQ(redact_xml(part, fake.get().fields, nullptr), part) << "cut " << cut;
  }
}

}  // namespace
}  // namespace tw
