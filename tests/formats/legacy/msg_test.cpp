// Outlook messages: .msg files written by our own compound-file writer (no
// tool here writes them) converted to .eml and read back part by part; the
// code-page, address, body and attachment rules; compressed RTF and the two
// RTF-to-HTML readers; damaged and deeply nested input; and planted values
// gone after redaction through the whole handler.
#include <gtest/gtest.h>

#include <map>

#include "app/format_handlers.h"
#include "core/errors.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/codepages.h"
#include "formats/legacy/lzfu.h"
#include "formats/legacy/msg.h"
#include "formats/legacy/rtf_html.h"
#include "formats/text/codecs.h"
#include "formats/text/mail.h"
#include "formats/text/mail_headers.h"
#include "run/registry.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using test::write_file;

// Writes the low byte first, so 0x0C15 becomes 15 0C. The wider helpers build on this one, which
// makes the result independent of the machine's own byte order. Zero bytes are kept, as the string
// is built from two characters and not from a C string.
std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string le64(uint64_t v) { return le32(v & 0xFFFFFFFF) + le32(v >> 32); }

std::string utf16le(const std::string& utf8) {
  std::string out;
  for (char32_t c : from_utf8(utf8)) {
    if (c >= 0x10000) {
      // Characters above U+FFFF need two units. For U+1F600 the remainder is 0xF600: its upper ten
      // bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
      c -= 0x10000;
      out += le16(static_cast<uint16_t>(0xD800 + (c >> 10))) + le16(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out += le16(static_cast<uint16_t>(c));
    }
  }
  return out;
}

std::string hex4(uint16_t v) {
  char buf[8];
  // Stream names need exactly four uppercase digits, so 0x37 must become "0037" and not "37".
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// One property storage of a message being written.
struct Store {
  std::vector<cfb::Node> streams;
  // Fixed-size properties, packed as records of 16 bytes each. The method node puts them behind
  // the header of the properties stream, whereas strings and binary values become streams of their
  // own.
  std::string fixed;
  std::vector<Store> recipients, attachments;
  std::vector<Store> attached;  // at most one: the attached message of an attachment

  // Returns the store itself, like the other setters, so that a message can be written as one
  // chain of calls.
  Store& stream(const std::string& name, std::string data) {
    cfb::Node n;
    n.name = name;
    n.stream = true;
    n.data = std::move(data);
    streams.push_back(std::move(n));
    return *this;
  }
  // The stream name joins the property id and its type: a Unicode subject is
  // "__substg1.0_0037001F". The type 001F marks UTF-16 text, 001E 8-bit text and 0102 binary data,
  // so the same id can be planted in different forms.
  Store& text(uint16_t id, const std::string& utf8) { return stream("__substg1.0_" + hex4(id) + "001F", utf16le(utf8)); }
  // Takes raw bytes in whatever code page the test wants and converts nothing. The trailing NUL is
  // part of the stored value, so the converter has to remove it.
  Store& ansi(uint16_t id, const std::string& bytes) { return stream("__substg1.0_" + hex4(id) + "001E", bytes + '\0'); }
  Store& bin(uint16_t id, const std::string& bytes) { return stream("__substg1.0_" + hex4(id) + "0102", bytes); }
  Store& integer(uint16_t id, int32_t v) {
    // The id fills the upper half of the tag and the type the lower: RECIPIENT_TYPE gives
    // 0x0C150003. The final zero pads the 4-byte value to 8, which keeps the record at 16 bytes
    // like those written by filetime.
    fixed += le32((uint32_t{id} << 16) | 0x0003) + le32(6) + le32(static_cast<uint32_t>(v)) + le32(0);
    return *this;
  }
  // The value is a count of 100-nanosecond ticks since 1601. It fills all 8 value bytes, so no
  // padding follows.
  Store& filetime(uint16_t id, uint64_t ticks) {
    fixed += le32((uint32_t{id} << 16) | 0x0040) + le32(6) + le64(ticks);
    return *this;
  }
  Store& recipient(Store r) {
    recipients.push_back(std::move(r));
    return *this;
  }
  Store& attachment(Store a) {
    attachments.push_back(std::move(a));
    return *this;
  }
  Store& mail(Store m) {
    attached.push_back(std::move(m));
    return *this;
  }

  // Turns the store into a storage node, and does the same for its recipients, attachments and
  // attached messages. The argument header is the number of zero bytes before the property
  // records: 32 for the top message, 24 for an attached one and 8 for a recipient or attachment.
  // With a wrong number the reader would cut the 16-byte records at the wrong places.
  cfb::Node node(const std::string& name, size_t header) const {
    cfb::Node n;
    n.name = name;
    n.kids = streams;
    cfb::Node props;
    props.name = "__properties_version1.0";
    props.stream = true;
    props.data = std::string(header, '\0') + fixed;
    n.kids.push_back(props);
    char num[32];
    for (size_t k = 0; k < recipients.size(); ++k) {
      // Recipients and attachments are numbered from zero in eight hexadecimal digits, so the
      // first recipient is "__recip_version1.0_#00000000".
      std::snprintf(num, sizeof num, "#%08zX", k);
      n.kids.push_back(recipients[k].node(std::string("__recip_version1.0_") + num, 8));
    }
    for (size_t k = 0; k < attachments.size(); ++k) {
      std::snprintf(num, sizeof num, "#%08zX", k);
      n.kids.push_back(attachments[k].node(std::string("__attach_version1.0_") + num, 8));
    }
    // An attached message sits in its attachment's storage under the same id as ordinary data,
    // 3701, but with type 000D and as a storage instead of a stream.
    for (const Store& m : attached) n.kids.push_back(m.node("__substg1.0_3701000D", 24));
    return n;
  }
};

std::string msg_file(const Store& root) { return cfb::write(root.node("Root Entry", 32)); }

// Builds the file and converts it in one step. The caller's warning list is replaced and not added
// to, so a test can reuse one list for several conversions.
std::string convert(const Store& root, std::vector<std::string>* warnings = nullptr) {
  std::vector<std::string> w;
  std::string eml = legacy::msg_to_eml(msg_file(root), w);
  if (warnings) *warnings = w;
  return eml;
}

// ---- Reading the .eml back ------------------------------------------------

struct Entity {
  std::vector<Header> headers;
  std::string body;  // transfer-decoded
  // For a multipart entity these are its parts in order. For message/rfc822 there is one element,
  // the attached message itself. For other types the list stays empty.
  std::vector<Entity> parts;
  std::string type() const { return content_type(headers).first; }
  // Decodes encoded words, so tests compare the text a reader would see and not its wire form.
  std::string field(const char* key) const { return to_utf8(ew_decode_all(header_value(headers, from_utf8(key)))); }
  // Gives an empty string when there is no Content-Disposition filename, as for a body part.
  std::string filename() const {
    auto v = param_get(header_value(headers, U"content-disposition"), U"filename");
    return v ? to_utf8(*v) : "";
  }
};

// Reads a message or part back into a tree, calling itself for multipart children and attached
// mails. It is just strict enough for mail produced by the converter: lines must end in CRLF.
Entity parse(std::string_view raw) {
  Entity e;
  size_t split = raw.find("\r\n\r\n");
  // The header text keeps the CRLF that ends its last line, hence the +2. Without a blank line the
  // whole input counts as headers and the body is empty.
  std::string_view head = raw.substr(0, split == std::string_view::npos ? raw.size() : split + 2);
  std::string_view body = split == std::string_view::npos ? "" : raw.substr(split + 4);
  e.headers = parse_headers(from_utf8(head));
  auto [type, value] = content_type(e.headers);
  if (type.rfind("multipart/", 0) == 0) {
    std::string boundary = "--" + to_utf8(param_get(value, U"boundary").value_or(U""));
    size_t at = body.find(boundary);
    // On each pass, at points to the two dashes of a boundary line. A second pair of dashes after
    // the boundary marks the closing one and ends the loop.
    while (at != std::string_view::npos) {
      size_t start = at + boundary.size();
      if (body.substr(start, 2) == "--") break;
      start += 2;
      // The CRLF in front of a boundary belongs to the boundary and not to the part, so it is left
      // out of the part's text. That is what lets tests compare bodies exactly. A part with no
      // boundary after it is dropped.
      size_t next = body.find("\r\n" + boundary, start);
      if (next == std::string_view::npos) break;
      e.parts.push_back(parse(body.substr(start, next - start)));
      // Skips the CRLF so that at points to the dashes of the next boundary again, as the top of
      // the loop expects.
      at = next + 2;
    }
    return e;
  }
  std::string cte = lower_ascii(to_utf8(header_value(e.headers, U"content-transfer-encoding")));
  e.body = detail::_decode_cte(body, cte);
  // The attached message is parsed after transfer decoding, so this works whichever encoding the
  // converter chose for it.
  if (type == "message/rfc822") e.parts.push_back(parse(e.body));
  return e;
}

// Checks what a mail needs in order to travel: CR and LF occur just as pairs, and no line is
// longer than the 998 bytes that mail standards allow, not counting the CRLF.
void expect_wire_form(const std::string& eml) {
  for (size_t i = 0; i < eml.size(); ++i) {
    if (eml[i] == '\n') {
      // ASSERT leaves this helper but not the calling test. After a bare CR or LF the length check
      // below is skipped, while the caller's own checks still run.
      ASSERT_TRUE(i > 0 && eml[i - 1] == '\r') << "bare LF at " << i;
    }
    if (eml[i] == '\r') {
      ASSERT_TRUE(i + 1 < eml.size() && eml[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  size_t start = 0;
  while (start < eml.size()) {
    size_t end = eml.find("\r\n", start);
    // The last line may lack a CRLF. It is still measured, and start then lands past the end,
    // which stops the loop.
    if (end == std::string::npos) end = eml.size();
    EXPECT_LE(end - start, 998u) << eml.substr(start, 80);
    start = end + 2;
  }
}

// Property ids the tests plant.
enum : uint16_t {
  // The underlying type matches the id parameter of the Store methods, so these names can be
  // passed without a cast.
  SUBJECT = 0x0037, SUBMIT = 0x0039, RECIPIENT_TYPE = 0x0C15, SENDER_NAME = 0x0C1A, SENDER_EMAIL = 0x0C1F,
  DISPLAY_TO = 0x0E04, BODY = 0x1000, RTF = 0x1009, HTML = 0x1013, MESSAGE_ID = 0x1035, DISPLAY_NAME = 0x3001,
  EMAIL = 0x3003, DATA = 0x3701, FILENAME = 0x3704, LONG_FILENAME = 0x3707, MIME_TAG = 0x370E,
  CONTENT_ID = 0x3712, SMTP = 0x39FE, MESSAGE_CODEPAGE = 0x3FFD, LOCALE = 0x3FF1, SENDER_SMTP = 0x5D01,
};

// Builds a recipient storage. An empty address or a type of 0 leaves that property out altogether,
// so a test can show what happens when it is absent. In the tests type 2 ends up in Cc, 3 in Bcc
// and a missing type in To.
Store person(const std::string& name, const std::string& smtp = "", const std::string& exchange = "", int type = 0) {
  Store r;
  r.text(DISPLAY_NAME, name);
  if (!smtp.empty()) r.text(SMTP, smtp);
  if (!exchange.empty()) r.text(EMAIL, exchange);
  if (type) r.integer(RECIPIENT_TYPE, type);
  return r;
}

// Wraps RTF in the 16-byte header for uncompressed data, marked "MELA". The first field counts
// what follows it: three more 4-byte fields plus the text, so 5 bytes of RTF give 17 and then 5.
std::string stored_rtf(const std::string& rtf) {
  return le32(static_cast<uint32_t>(rtf.size() + 12)) + le32(static_cast<uint32_t>(rtf.size())) + "MELA" + le32(0) + rtf;
}

// ---- Headers ----------------------------------------------------------------

TEST(MsgHeaders, SenderRecipientsSubjectDateAndIdAreWritten) {
  Store m;
  // The ordinary sender address is an Exchange directory path and no mail address, so the one
  // written to From has to come from SENDER_SMTP.
  m.text(SENDER_NAME, "Anna Berg").text(SENDER_EMAIL, "/O=FIRM/OU=EXCHANGE/CN=RECIPIENTS/CN=ABERG");
  // A line break inside a subject would end the header and let the rest pass for a new one. Each
  // of the two characters becomes a space, which is why the expected subject has two spaces.
  m.text(SENDER_SMTP, "anna.berg@example.org").text(SUBJECT, "Quarterly\r\nreview");
  m.text(MESSAGE_ID, " <abc@example.org> ").filetime(SUBMIT, 132539328000000000ULL);  // 2021-01-01
  // Has just a directory path, so the expected To entry shows the name with no address.
  m.recipient(person("Tomas Lindqvist", "", "/O=FIRM/OU=EXCHANGE/CN=RECIPIENTS/CN=TLIND"));
  m.recipient(person("Eva Holm", "eva.holm@example.org"));
  // A comma separates addresses in a header. The name has to be quoted, or it would read as two
  // recipients.
  m.recipient(person("O'Brien, Pat", "pat@example.org", "", 2));
  m.recipient(person("Hidden Reader", "hidden@example.org", "", 3));
  m.recipient(person("", "/O=FIRM/CN=NOBODY"));  // neither name nor SMTP address: skipped
  std::string eml = convert(m);
  expect_wire_form(eml);
  Entity e = parse(eml);
  EXPECT_EQ(e.field("from"), "Anna Berg <anna.berg@example.org>");
  EXPECT_EQ(e.field("to"), "Tomas Lindqvist, Eva Holm <eva.holm@example.org>");
  EXPECT_EQ(e.field("cc"), "\"O'Brien, Pat\" <pat@example.org>");
  EXPECT_EQ(e.field("bcc"), "Hidden Reader <hidden@example.org>");
  EXPECT_EQ(e.field("subject"), "Quarterly  review");
  EXPECT_EQ(e.field("date"), "Fri, 01 Jan 2021 00:00:00 +0000");
  EXPECT_EQ(e.field("message-id"), "<abc@example.org>");
  EXPECT_LT(eml.find("From:"), eml.find("To:"));
  EXPECT_LT(eml.find("Bcc:"), eml.find("Subject:"));
  // No body was planted, yet the message still gets an empty text part.
  EXPECT_EQ(e.type(), "text/plain");
}

TEST(MsgHeaders, DisplayListsStandWhenNoRecipientStorageGivesOne) {
  Store m;
  m.text(DISPLAY_TO, "Anna Berg; Tomas Lindqvist").text(0x0E03, "Eva Holm");
  Entity e = parse(convert(m));
  EXPECT_EQ(e.field("to"), "Anna Berg; Tomas Lindqvist");
  EXPECT_EQ(e.field("cc"), "Eva Holm");
  // The copy keeps the display lists and adds one recipient storage without a type. The To field
  // must now come from that storage alone, not from the list or from both joined.
  Store with_recipient = m;
  with_recipient.recipient(person("Eva Holm", "eva@example.org"));
  EXPECT_EQ(parse(convert(with_recipient)).field("to"), "Eva Holm <eva@example.org>");
}

TEST(MsgHeaders, EightBitStringsUseTheCodePageOfTheMessageOrItsLocale) {
  const std::string cyrillic = "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2";  // "Иван Петров" in Windows-1251
  struct Case {
    const char* what;
    // These are set on the message, while the 8-bit name sits in a recipient storage, so the
    // choice of code page has to be handed down. The last case declares neither, and its
    // wrong-looking letters are the expected Windows-1252 reading of the same bytes.
    std::optional<int> codepage, locale;
    std::string want;
  } cases[] = {
      {"message code page reaches the recipient", 1251, std::nullopt, "Иван Петров"},
      {"UTF-16 code page ignored, locale used", 1200, 1049, "Иван Петров"},
      {"US-ASCII code page ignored, locale used", 20127, 1049, "Иван Петров"},
      {"nothing declared: Windows-1252", std::nullopt, std::nullopt, "Èâàí Ïåòðîâ"},
  };
  for (const Case& c : cases) {
    Store m;
    m.text(SUBJECT, "names");
    if (c.codepage) m.integer(MESSAGE_CODEPAGE, *c.codepage);
    if (c.locale) m.integer(LOCALE, *c.locale);
    Store r;
    r.ansi(DISPLAY_NAME, cyrillic);
    m.recipient(r);
    EXPECT_EQ(parse(convert(m)).field("to"), c.want) << c.what;
  }
}

TEST(MsgHeaders, LongAndForeignValuesAreFoldedAndEncoded) {
  Store m;
  std::string subject;
  for (int k = 0; k < 60; ++k) subject += "Grüße an Åsa und Jürgen ";
  // A run of 1500 letters has no space to fold at and is longer than a line may be. It can travel
  // only if it is split into encoded words, which must join up again without a gap when decoded.
  subject += std::string(1500, 'x');
  m.text(SUBJECT, subject).text(SENDER_NAME, "Ærlig \"Kim\" " + std::string(2000, 'k'));
  // Folding or encoding would change a message id, so one that is too long for a line has no valid
  // form.
  m.text(SENDER_SMTP, "kim@example.org").text(MESSAGE_ID, "<" + std::string(2000, 'i') + "@x>");
  std::string eml = convert(m);
  expect_wire_form(eml);
  Entity e = parse(eml);
  EXPECT_EQ(e.field("subject"), subject);
  EXPECT_EQ(e.field("from"), "Ærlig \"Kim\" " + std::string(2000, 'k') + " <kim@example.org>");
  EXPECT_EQ(e.field("message-id"), "");  // an id no header line can hold is left out
}

TEST(MsgAddresses, OnlyPlainSmtpAddressesAreTaken) {
  // The refused forms include a directory path, a missing or doubled part, a space, a no-break
  // space (C2 A0 in UTF-8), quotes, a stray bracket and an equals sign. Any of these could disturb
  // the address list when written into a header.
  struct Case {
    const char* address;
    bool taken;
  } cases[] = {
      {"anna@example.org", true},
      {"a.b+c@sub.example.co.uk", true},
      {"/O=FIRM/OU=EXCHANGE/CN=RECIPIENTS/CN=ABERG", false},
      {"anna@@example.org", false},
      {"anna@", false},
      {"@example.org", false},
      {"anna berg@example.org", false},
      {"anna@exa\xC2\xA0mple.org", false},
      {"\"anna\"@example.org", false},
      {"anna@example.org>", false},
      {"a=b@example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(legacy::smtp_address(c.address), c.taken) << c.address;
  // The characters are all acceptable here, so the refusal rests on the length of 312 alone.
  EXPECT_FALSE(legacy::smtp_address(std::string(300, 'a') + "@example.org"));
}

TEST(MsgCodePages, NumbersAndLocalesNameTheirCharacterSets) {
  struct Case {
    long long cp;
    // Nothing here means that the number must give no codec: zero, negative and unknown numbers,
    // but also 1200 and 20127, which say nothing useful about 8-bit text.
    std::optional<std::string> label;
  } cases[] = {
      {28592, "iso-8859-2"}, {28591, "windows-1252"}, {0, std::nullopt}, {-5, std::nullopt},
      {1200, std::nullopt},  {20127, std::nullopt},   {65001, "utf-8"}, {1251, "windows-1251"},
      {20866, "koi8-r"},     {866, "ibm866"},         {99999, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = legacy::codepage_codec(c.cp);
    // The label goes through known_codec, so both sides are compared in the same form and the
    // table does not depend on how a codec is represented.
    auto want = c.label ? known_codec(*c.label) : std::nullopt;
    EXPECT_EQ(got, want) << c.cp;
  }
  // The low ten bits of a locale id name the language, the bits above them the variant. 2092 is
  // 0x082C and 1068 is 0x042C: both have language 0x2C but use different scripts, so the full id
  // has to be tried before the language alone.
  EXPECT_EQ(legacy::locale_codec(1049), known_codec("windows-1251"));   // Russian by its language
  EXPECT_EQ(legacy::locale_codec(2092), known_codec("windows-1251"));   // Azeri (Cyrillic) by its full id
  EXPECT_EQ(legacy::locale_codec(1068), known_codec("windows-1254"));   // Azeri (Latin)
  EXPECT_EQ(legacy::locale_codec(1028), known_codec("windows-950"));
  EXPECT_EQ(legacy::locale_codec(1041), known_codec("windows-932"));
  EXPECT_EQ(legacy::locale_codec(0x3FF), std::nullopt);
}

// ---- Bodies -------------------------------------------------------------------

TEST(MsgBodies, TheRichestBodyIsChosen) {
  // HTML carried inside RTF. The htmltag groups hold the markup, text outside them is content, and
  // what stands between \htmlrtf and \htmlrtf0 is meant for RTF readers alone. The expected body
  // therefore lacks "Only RTF".
  const std::string encapsulated =
      "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag2 \\par }"
      "{\\htmlrtf Only RTF\\htmlrtf0}Hello \\'e9t\\'e9{\\*\\htmltag27 </html>}}";
  // Ordinary formatted RTF without the \fromhtml mark. It has to yield two bodies, its plain text
  // and a rendered HTML version, while the \fromtext sample below yields plain text alone.
  const std::string rich = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\b Bold\\b0  words\\par Second}";
  const std::string fromtext = "{\\rtf1\\ansi\\fromtext Plain line\\par Next}";
  struct Case {
    const char* what;
    std::optional<std::string> plain, html, rtf;
    std::vector<std::string> types;  // the leaf types in order
    // The defaults let a case leave out the last two fields. Without first_body the text is not
    // compared, and an empty html_has is found in any body, so that check then passes.
    std::optional<std::string> first_body = std::nullopt;
    const char* html_has = "";
  } cases[] = {
      {"plain and HTML", "Hi", "<p>Hi</p>", std::nullopt, {"text/plain", "text/html"}},
      {"HTML only", std::nullopt, "<p>Hi</p>", std::nullopt, {"text/html"}},
      {"plain only", "Hi", std::nullopt, std::nullopt, {"text/plain"}},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, {"text/plain"}},
      {"RTF holding HTML", std::nullopt, std::nullopt, encapsulated, {"text/html"}, "<html>\r\nHello été</html>"},
      {"RTF holding HTML and a plain body", "Hi", std::nullopt, encapsulated, {"text/plain", "text/html"}},
      {"rich RTF", std::nullopt, std::nullopt, rich, {"text/plain", "text/html"}, "Bold words\r\nSecond", "<b>Bold</b>"},
      {"RTF from plain text", std::nullopt, std::nullopt, fromtext, {"text/plain"}, "Plain line\r\nNext"},
      {"HTML wins over RTF", std::nullopt, "<b>x</b>", rich, {"text/html"}},
  };
  for (const Case& c : cases) {
    Store m;
    m.text(SUBJECT, c.what);
    if (c.plain) m.text(BODY, *c.plain);
    if (c.html) m.bin(HTML, *c.html);
    if (c.rtf) m.bin(RTF, stored_rtf(*c.rtf));
    Entity e = parse(convert(m));
    std::vector<std::string> types;
    std::vector<const Entity*> leaves;
    // With a single body the message itself is the leaf. Otherwise its parts are. The pointers
    // refer into e, which outlives them within this pass of the loop.
    if (e.parts.empty()) leaves.push_back(&e);
    for (const Entity& p : e.parts) leaves.push_back(&p);
    for (const Entity* l : leaves) types.push_back(l->type());
    EXPECT_EQ(types, c.types) << c.what;
    if (!e.parts.empty()) {
      EXPECT_EQ(e.type(), "multipart/alternative") << c.what;
    }
    if (c.first_body) {
      EXPECT_EQ(leaves[0]->body, *c.first_body) << c.what;
    }
    EXPECT_NE(leaves.back()->body.find(c.html_has), std::string::npos) << c.what << "\n" << leaves.back()->body;
  }
}

TEST(MsgBodies, HtmlBytesAreReadInTheirDeclaredCharacterSet) {
  // The order of preference shows in the cases: a charset named in the HTML comes first, even when
  // it is oddly quoted and spaced, then the code page of the message. The fourth case names UTF-8
  // but holds a lone E9, so the declared reading fails and another must give the "é".
  struct Case {
    std::string html;
    std::optional<int> codepage;
    std::string want;
  } cases[] = {
      {"<meta charset=\"windows-1251\"><p>\xCF\xF0\xE8\xE2\xE5\xF2</p>", std::nullopt, "Привет"},
      {"<meta content='text/html; charset = \\\"koi8-r'><p>\xF0\xD2\xC9\xD7\xC5\xD4</p>", std::nullopt, "Привет"},
      {"<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>", 1251, "Привет"},
      {"<meta charset=\"utf-8\"><p>caf\xE9</p>", std::nullopt, "café"},  // not UTF-8: the next reading
      {"<meta charset=\"utf-8\"><p>caf\xC3\xA9</p>", std::nullopt, "café"},
  };
  for (const Case& c : cases) {
    Store m;
    m.bin(HTML, c.html);
    if (c.codepage) m.integer(MESSAGE_CODEPAGE, *c.codepage);
    Entity e = parse(convert(m));
    EXPECT_NE(e.body.find(c.want), std::string::npos) << c.html << " gave " << e.body;
  }
}

TEST(MsgBodies, LongLinesAreEncodedSoTheyTravel) {
  Store m;
  // Longer than the 998 bytes a line may have, so the body cannot be sent as it is.
  // Quoted-printable breaks it with soft line ends, which vanish on decoding, while the real line
  // ends come back as CRLF.
  std::string line(3000, 'a');
  m.text(BODY, "short\n" + line + "\nende grüße");
  std::string eml = convert(m);
  expect_wire_form(eml);
  Entity e = parse(eml);
  EXPECT_EQ(e.body, "short\r\n" + line + "\r\nende grüße");
  EXPECT_EQ(e.field("content-transfer-encoding"), "quoted-printable");
  Store foreign;
  foreign.text(BODY, "Привет, мир");
  // Non-ASCII text alone does not force an encoding: with short lines it goes out as 8bit.
  EXPECT_EQ(parse(convert(foreign)).field("content-transfer-encoding"), "8bit");
}

// ---- Attachments ----------------------------------------------------------------

Store file(const std::string& name, const std::string& data, const std::string& type = "") {
  Store a;
  a.text(LONG_FILENAME, name).bin(DATA, data);
  if (!type.empty()) a.text(MIME_TAG, type);
  return a;
}

TEST(MsgAttachments, EachAttachmentKeepsItsNameTypeAndBytes) {
  Store m;
  m.text(BODY, "see attached");
  m.attachment(file("notes.txt", "Anna Berg\r\n", "text/plain"));
  // These bytes are not valid UTF-8. Calling them text would invite a conversion, so the part is
  // expected as application/octet-stream with its bytes intact. The literal is split because \xDFe
  // would be read as one escape.
  m.attachment(file("latin.txt", "Gr\xFC\xDF" "e", "text/plain"));
  // Structured types taken from an attachment's tag are not passed on. A part labelled
  // message/rfc822 or multipart would be parsed as mail by the receiver, although its content is
  // plain file data. The same holds for smime.p7m below.
  m.attachment(file("mail.bin", "From: x\r\n\r\nhi", "message/rfc822"));
  m.attachment(file("report.pdf", "%PDF-1.4 body"));
  m.attachment(file("a:b*c?.png", "\x89PNG", " IMAGE/PNG "));
  // The type contains a line break followed by what looks like a header. The whole value has to be
  // dropped in favour of the general type, and the search further down makes sure that none of it
  // reaches the mail.
  m.attachment(file("odd.dat", "x", "text/plain\r\nX-Injected: 1"));
  m.attachment(file("smime.p7m", "Content-Type: text/plain\r\n\r\nsigned", "multipart/signed"));
  Store linked;
  // Has a name but no data, so there is nothing to attach. It is left out with a warning and does
  // not count among the parts.
  linked.text(LONG_FILENAME, "link.lnk");
  m.attachment(linked);
  Store short_name;
  // Has just the short name and no type, so it covers the fallback to FILENAME and the type taken
  // from the .TXT extension. The spaces around the content id must be trimmed.
  short_name.text(FILENAME, "SHORT.TXT").bin(DATA, "s").text(CONTENT_ID, " <img1@x> ");
  m.attachment(short_name);
  std::vector<std::string> warnings;
  std::string eml = convert(m, &warnings);
  expect_wire_form(eml);
  EXPECT_EQ(eml.find("X-Injected"), std::string::npos);
  Entity e = parse(eml);
  ASSERT_EQ(e.type(), "multipart/mixed");
  // One body and eight of the nine attachments. This is an ASSERT because the checks below index
  // the parts directly.
  ASSERT_EQ(e.parts.size(), 9u);
  EXPECT_EQ(e.parts[0].body, "see attached");
  struct Want {
    std::string name, type, body;
  } want[] = {
      {"notes.txt", "text/plain", "Anna Berg\r\n"},
      {"latin.txt", "application/octet-stream", "Gr\xFC\xDF" "e"},
      {"mail.bin", "application/octet-stream", "From: x\r\n\r\nhi"},
      {"report.pdf", "application/pdf", "%PDF-1.4 body"},
      {"a_b_c_.png", "image/png", "\x89PNG"},
      {"odd.dat", "application/octet-stream", "x"},
      {"smime.p7m", "application/octet-stream", "Content-Type: text/plain\r\n\r\nsigned"},
      {"SHORT.TXT", "text/plain", "s"},
  };
  for (size_t k = 0; k < std::size(want); ++k) {
    // The first part is the body, so attachment k stands at k + 1.
    const Entity& p = e.parts[k + 1];
    EXPECT_EQ(p.filename(), want[k].name) << k;
    EXPECT_EQ(p.type(), want[k].type) << k;
    EXPECT_EQ(p.body, want[k].body) << k;
  }
  EXPECT_EQ(e.parts[8].field("content-id"), "<img1@x>");
  EXPECT_EQ(warnings, std::vector<std::string>{"an attachment without its content (link or embedded object) was left out"});
}

TEST(MsgAttachments, ForeignAndLongNamesSurviveTheTrip) {
  Store m;
  m.text(SUBJECT, "files");
  // Too long to sit comfortably on one header line, with non-ASCII letters, an apostrophe and
  // double quotes. Everything must come back except the double quotes, which become underscores.
  std::string long_name = std::string(200, 'n') + " Åsa Öberg's \"CV\".docx";
  m.attachment(file(long_name, "PK"));
  m.attachment(file("Lebenslauf Jürgen.pdf", "%PDF"));
  std::string eml = convert(m);
  expect_wire_form(eml);
  Entity e = parse(eml);
  // No body was planted, but an empty text part still comes first, so two files make three parts.
  ASSERT_EQ(e.parts.size(), 3u);
  EXPECT_EQ(e.parts[1].filename(), std::string(200, 'n') + " Åsa Öberg's _CV_.docx");
  EXPECT_EQ(e.parts[2].filename(), "Lebenslauf Jürgen.pdf");
}

Store mail_attachment(const std::string& name, Store inner) {
  Store a;
  // Without a name property the converter has to make up the file name from the attached mail's
  // subject.
  if (!name.empty()) a.text(LONG_FILENAME, name);
  a.mail(std::move(inner));
  return a;
}

TEST(MsgAttachments, AttachedMailsBecomeMessagesWithEmlNames) {
  struct Case {
    // The subject serves when the attachment has no name, with the colon replaced, and "message"
    // when both are empty. An existing .MSG or .eml ending is not doubled. In the last case 130
    // letters are cut to 120 before .eml is added.
    std::string name, subject, want;
  } cases[] = {
      {"", "Re: budget", "Re_ budget.eml"},
      {"", "", "message.eml"},
      {"Forwarded.MSG", "x", "Forwarded.eml"},
      {"already.eml", "x", "already.eml"},
      {"plain", "x", "plain.eml"},
      {"", std::string(130, 's') + ".msg", std::string(120, 's') + ".eml"},
  };
  for (const Case& c : cases) {
    Store inner;
    inner.text(SUBJECT, c.subject).text(BODY, "inner body").text(SENDER_SMTP, "x@example.org");
    Store m;
    m.text(SUBJECT, "forward");
    m.attachment(mail_attachment(c.name, inner));
    Entity e = parse(convert(m));
    ASSERT_EQ(e.parts.size(), 2u) << c.want;
    const Entity& att = e.parts[1];
    EXPECT_EQ(att.type(), "message/rfc822") << c.want;
    EXPECT_EQ(att.filename(), c.want);
    ASSERT_EQ(att.parts.size(), 1u);
    EXPECT_EQ(att.parts[0].body, "inner body");
    EXPECT_EQ(att.parts[0].field("from"), "x@example.org");
  }
}

// Makes a chain of levels + 1 messages, each but the innermost carrying the next as an attachment
// without a name.
Store nested(int levels) {
  Store m;
  m.text(SUBJECT, "level " + std::to_string(levels)).text(BODY, "body");
  if (levels > 0) m.attachment(mail_attachment("", nested(levels - 1)));
  return m;
}

// Counts attached mails along the first one found at each level, which is enough for the single
// chain that nested builds.
int depth_of(const Entity& e) {
  for (const Entity& p : e.parts)
    if (p.type() == "message/rfc822" && !p.parts.empty()) return 1 + depth_of(p.parts[0]);
  return 0;
}

TEST(MsgAttachments, AttachedMailsStopSixLevelsDown) {
  std::vector<std::string> warnings;
  EXPECT_EQ(depth_of(parse(convert(nested(6), &warnings))), 6);
  EXPECT_TRUE(warnings.empty());
  // One level more than the limit: the seventh mail is missing from the result and a warning says
  // so.
  EXPECT_EQ(depth_of(parse(convert(nested(7), &warnings))), 6);
  EXPECT_EQ(warnings, std::vector<std::string>{"a deeply nested mail was dropped"});
  std::string eml = convert(nested(30), &warnings);
  EXPECT_EQ(depth_of(parse(eml)), 6);
  // A single warning although 24 mails are missing. The converter stops at the first one past the
  // limit and does not go into those below it.
  EXPECT_EQ(warnings.size(), 1u);
  // Fifty levels need a hundred storages, more than compound files are read to.
  EXPECT_THROW(convert(nested(50), &warnings), Error);
}

// ---- Refusals -----------------------------------------------------------------

TEST(MsgFiles, OtherFilesAreRefused) {
  std::vector<std::string> w;
  // Returns the text of the refusal, or "converted" if there was none, so that both outcomes can
  // be compared as strings.
  auto reason = [&](const std::string& bytes) {
    try {
      legacy::msg_to_eml(bytes, w);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("converted");
  };
  EXPECT_EQ(reason("From: x\r\n\r\nbody"), "not an Outlook message");
  // A compound file that holds a document stream and no message properties. The container alone
  // must not be taken as proof of a mail.
  cfb::Node root;
  root.name = "Root Entry";
  cfb::Node s;
  s.name = "WordDocument";
  s.stream = true;
  s.data = "x";
  root.kids.push_back(s);
  EXPECT_EQ(reason(cfb::write(root)), "not an Outlook message");
  std::string cut = msg_file(nested(1));
  // The file is cut off shortly after its 512-byte header. Which reason is given depends on where
  // reading fails, so the test merely requires a refusal.
  EXPECT_NE(reason(cut.substr(0, 700)), "converted");
}

// ---- Compressed RTF -----------------------------------------------------------

std::string lzfu(uint32_t raw_size, const std::string& payload, const char* type = "LZFu") {
  // Uses the same header layout as stored_rtf, but the claimed size is passed in separately, so a
  // case can promise more or less than the payload delivers.
  return le32(static_cast<uint32_t>(payload.size() + 12)) + le32(raw_size) + type + le32(0) + payload;
}

TEST(CompressedRtf, StoredAndCompressedStreamsDecode) {
  // Offset 0, length 6 + 2 = 8 bytes of the preloaded dictionary: "{\rtf1\a".
  std::string ref("\x01\x00\x06nsi", 6);
  // In compressed payloads a flag byte precedes up to eight items, lowest bit first: 0 is a
  // literal byte, 1 a two-byte reference with a 12-bit offset and a 4-bit length. Flag 04 thus
  // means two literals and then a reference. A reference to the current write position ends the
  // text, so "cd" is ignored. The claimed size cuts off extra stored bytes, but a claim larger
  // than the data just ends with the data.
  struct Case {
    const char* what;
    std::string data;
    std::string want;
  } cases[] = {
      {"stored", lzfu(5, "{\\rtfEXTRA", "MELA"), "{\\rtf"},
      {"stored, shorter than claimed", lzfu(500, "{\\rtf", "MELA"), "{\\rtf"},
      {"literals", lzfu(5, std::string("\x00", 1) + "{\\rtf"), "{\\rtf"},
      {"reference into the preload", lzfu(11, ref), "{\\rtf1\\ansi"},
      // The write position after 207 preloaded bytes plus two literals is 209 = 0x0D1.
      {"end marker", lzfu(100, std::string("\x04", 1) + "ab" + "\x0D\x10" + "cd"), "ab"},
      {"claims 4 GB", lzfu(0xFFFFFFFF, std::string("\x00", 1) + "abc"), "abc"},
      {"reference cut short", lzfu(100, std::string("\x02" "a" "\x00", 3)), "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(legacy::lzfu_decompress(c.data), c.want) << c.what;
}

TEST(CompressedRtf, BadHeadersAreRefused) {
  struct Case {
    std::string data;
    const char* reason;
  } cases[] = {{"short", "short"}, {lzfu(4, "abcd", "ZZZZ"), "not compressed RTF"}};
  // Five bytes cannot hold the 16-byte header, and the second input has a full header with an
  // unknown type mark.
  for (const Case& c : cases) {
    try {
      legacy::lzfu_decompress(c.data);
      ADD_FAILURE() << c.reason;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

// ---- RTF to HTML ----------------------------------------------------------------

TEST(RtfHtml, EncapsulatedHtmlIsTakenOut) {
  struct Case {
    std::string rtf;
    std::optional<std::string> want;
  } cases[] = {
      {"{\\rtf1\\fromhtml1{\\*\\htmltag <b>}x\\u8364?{\\*\\htmltag </b>}}", "<b>x€</b>"},
      {"{\\rtf1\\ansicpg1251\\fromhtml1{\\*\\htmltag <p>}\\'cf\\'f0\\~\\{\\par}", "<p>Пр\u00A0{\r\n"},
      {"{\\rtf1\\fromhtml1{\\*\\htmltag <i>}{\\fonttbl{\\f0 Arial;}}{\\*\\mhtmltag x}\\uc1\\u-10179?\\u-8704?ab}",
       "<i>\U0001F600ab"},
      {"{\\rtf1\\fromhtml1{\\*\\htmltag <i>}\\uc2\\u8364\\'80?x}", "<i>€x"},
      {"{\\rtf1\\fromhtml1 no markup at all}", std::nullopt},
      {"{\\rtf1 <p>not encapsulated</p>}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(legacy::rtf_html(c.rtf), c.want) << c.rtf;
}

TEST(RtfHtml, RichTextIsRenderedWithFormatsLinksAndTables) {
  // Font sizes count half points, so \fs21 becomes 10.5pt. The colour table starts with an empty
  // default entry, which makes \cf1 the red one. One space after a control word belongs to that
  // word, so of the two after \i one survives in the output.
  const std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 'Courier New';}}"
      "{\\colortbl;\\red255\\green0\\blue0;}"
      "\\pard\\qc\\b Title\\b0\\par"
      "\\pard{\\f1\\fs21\\cf1 code}\\i  it\\i0\\super 2\\nosupersub\\line a<b\\par"
      "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/?a=1&b='2'\"}{\\fldrslt site}}\\par"
      "\\trowd\\clbrdrt\\brdrs\\cellx1000\\cellx2000\\intbl one\\cell two\\cell\\row"
      "\\pard after\\par}";
  auto html = legacy::rtf_to_html(rtf);
  // Must stop the test on failure, since html is dereferenced below.
  ASSERT_TRUE(html);
  const char* wants[] = {
      "<html><head><meta charset=\"utf-8\"></head><body>\n",
      "<p style=\"margin:0;white-space:pre-wrap;text-align:center\"><b>Title</b></p>",
      "<span style=\"font-family:'Courier New';font-size:10.5pt;color:#ff0000\">code</span>",
      "<i> it</i><sup>2</sup><br>a&lt;b</p>",
      "<a href=\"https://example.org/?a=1&amp;b=&#x27;2&#x27;\">site</a>",
      "<table border=\"1\" style=\"border-collapse:collapse\"><tr>"
      "<td style=\"padding:2px 6px;vertical-align:top\"><p style=\"margin:0;white-space:pre-wrap\">one</p></td>",
      "</tr></table>\n<p style=\"margin:0;white-space:pre-wrap\">after</p>\n</body></html>\n",
  };
  for (const char* w : wants) EXPECT_NE(html->find(w), std::string::npos) << w << "\n" << *html;
  EXPECT_EQ(legacy::rtf_to_html("not rtf"), std::nullopt);
  // Valid RTF that holds a font table and no text. There is nothing to show, so no HTML body may
  // be offered.
  EXPECT_EQ(legacy::rtf_to_html("{\\rtf1{\\fonttbl{\\f0 Arial;}}}"), std::nullopt);
}

// ---- Through the handler ------------------------------------------------------

TEST(MsgRedaction, NoPlantedValueSurvivesInHeadersBodiesOrAttachmentNames) {
  test::ListEngine engine({{U"Anna Berg", "PERSON"}, {U"Tomas Lindqvist", "PERSON"},
                           {U"anna.berg@example.org", "EMAIL"}, {U"tomas@example.org", "EMAIL"}});
  SharedEngine shared(engine);
  Registry registry;
  install_format_handlers(registry);
  Store inner;
  // This mail is attached without a file name, so its subject also becomes the attachment's name.
  // The planted name therefore has to vanish from both places.
  inner.text(SUBJECT, "Note from Anna Berg").text(BODY, "Tomas Lindqvist wrote this.");
  Store m;
  m.text(SENDER_NAME, "Anna Berg").text(SENDER_SMTP, "anna.berg@example.org");
  m.recipient(person("Tomas Lindqvist", "tomas@example.org"));
  m.text(SUBJECT, "Contract for Tomas Lindqvist");
  m.text(BODY, "Dear Tomas Lindqvist,\nregards Anna Berg");
  m.bin(HTML, "<p>Dear Tomas Lindqvist, regards Anna Berg</p>");
  m.attachment(file("Anna Berg CV.txt", "Anna Berg, anna.berg@example.org", "text/plain"));
  m.attachment(mail_attachment("", inner));
  test::Scratch dir;
  write_file(dir / "in" / "letter.msg", msg_file(m));
  fs::create_directories(dir / "out");
  FormatHandler* h = registry.handler_for(".msg");
  ASSERT_TRUE(h);
  FileStats r = registry.process(*h, dir / "in" / "letter.msg", dir / "out" / "letter.msg", shared);
  // Compares text instead of the bare status, so that a failure prints the handler's own reason.
  EXPECT_EQ(r.status == FileStatus::error ? r.error.value_or("?") : "", "");
  EXPECT_EQ(r.converted_to, ".eml");
  ASSERT_TRUE(r.output);
  EXPECT_EQ(fs::path(*r.output).filename(), "letter.eml");
  std::string eml = read_file(*r.output);
  expect_wire_form(eml);
  // Every part decoded, nested mails too.
  std::string all;
  // Searching the raw mail would prove little, because encoded headers, encoded bodies and encoded
  // file names could hide a value that is still there. All of them are decoded into one string
  // first.
  std::function<void(const Entity&)> walk = [&](const Entity& e) {
    for (const Header& h : e.headers) all += to_utf8(ew_decode_all(h.raw));
    all += e.body + e.filename();
    for (const Entity& p : e.parts) walk(p);
  };
  walk(parse(eml));
  for (const char* planted : {"Anna Berg", "Tomas Lindqvist", "anna.berg@example.org", "tomas@example.org"})
    EXPECT_EQ(all.find(planted), std::string::npos) << planted << "\n" << all;
  // Shows that the bodies were really collected. With an empty string the searches above would
  // pass without having checked anything.
  EXPECT_NE(all.find("Dear"), std::string::npos);
}

}  // namespace
}  // namespace tw
