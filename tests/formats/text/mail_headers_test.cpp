// Mail heads: parsing in place, encoded words, quoted display names, file
// names in every notation, message ids and charsets.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/text/mail_headers.h"
#include "formats/text/mail_transfer.h"
#include "tests/formats/text/mail_fake.h"

namespace tw {
namespace {

using testing_mail::FakeMail;

// Parses, redacts in place and renders, so a comparison covers all three steps. Without a new
// extension, file names in the head keep their own.
std::u32string redact_head(std::u32string_view head, FakeMail& fake, FileStats* stats = nullptr,
                           std::optional<std::u32string> new_ext = std::nullopt) {
  std::vector<Header> headers = parse_headers(head);
  redact_headers(headers, fake.get(), stats, new_ext);
  return render_headers(headers);
}

TEST(MailHeaders, HeadWithoutPersonalDataComesBackExactly) {
  // Collects heads that are easily damaged: an mbox line whose only colons are in its time, folded
  // values, a byte order mark before a name and a line without a colon. The mark is a literal of
  // its own because the C of "Content" is a hex digit and would be read as part of the escape.
  std::u32string head =
      U"From - Mon Jan  1 00:00:00 2024\r\n"
      U"X-Odd-Case: =?UTF-8?B?w6l0w6k=?=\r\n"
      U"Subject: Quarterly\r\n  figures =?iso-8859-1?Q?r=E9sum=E9?=\r\n"
      U"\xFEFF" U"Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n"
      U" starts with a blank\n"
      U"no colon here\n"
      U"Date: Mon, 1 Jan 2024 10:00:00 +0000\n";
  FakeMail fake{{{U"Anna Berg", U"Mia Holm"}}};
  std::vector<Header> headers = parse_headers(head);
  // Rendering the untouched headers must give back the input, since the comparisons after a
  // redaction rely on it.
  EXPECT_EQ(render_headers(headers), head);
  EXPECT_EQ(headers[0].name, U"");
  // key() gives the name in lower case and without the byte order mark, while the header itself
  // still renders with the mark.
  EXPECT_EQ(headers[3].key(), U"content-type");
  EXPECT_EQ(headers[4].name, U"");  // a blank after a header joins it, but not after a header-less start
  EXPECT_EQ(redact_head(head, fake), head);
}

TEST(MailHeaders, ParsingKeepsContinuationsAndLineEnds) {
  // Ends without a line break, as a truncated head would, so the last header must keep an empty
  // end and not gain one.
  std::vector<Header> h = parse_headers(U"To: a@b.c,\r\n d@e.f\r\nX: y");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].value, U" a@b.c,\r\n d@e.f");
  EXPECT_EQ(h[0].end, U"\r\n");
  EXPECT_EQ(h[1].end, U"");
  // The stored value keeps its leading blank and its fold. header_value takes the name in lower
  // case and returns the value unfolded, without the line break and the outer blank.
  EXPECT_EQ(header_value(h, U"to"), U"a@b.c, d@e.f");
}

TEST(MailHeaders, NameInsideEncodedWordIsWrittenBackInItsCharset) {
  struct Case {
    std::u32string stand_in, want;
  } cases[] = {
      // The name starts inside the word: written whole into it, the plain rest dropped.
      {U"Åsa Lind", U"Subject: =?iso-8859-1?q?=C5sa_Lind?=\n"},
      // The page cannot hold the stand-in: the word becomes UTF-8.
      {U"Łucja Lind", U"Subject: =?utf-8?q?=C5=81ucja_Lind?=\n"},
  };
  for (const Case& c : cases) {
    // The name runs from inside the encoded word into the plain text after it, so one edit covers
    // both notations. The fake finds it only in the joined, decoded text.
    FakeMail fake{{{U"Björn Roe", c.stand_in}}};
    EXPECT_EQ(redact_head(U"Subject: =?iso-8859-1?q?Bj=F6rn?= Roe\n", fake), c.want);
  }
}

TEST(MailHeaders, EncodedWordsApartOnlyByBlanksReadAsOne) {
  auto units = detail::_header_units(U"=?utf-8?q?Bj=C3=B6rn?=\r\n =?utf-8?q?_Roe?=", false);
  // Each unit carries its decoded text, and joining them gives the string in which values are
  // searched. The fold between the two words adds nothing; the blank in the name comes from the
  // underscore.
  std::u32string dec;
  for (const U& u : units) dec += u.dec;
  EXPECT_EQ(dec, U"Björn Roe");
  // Blanks between two encoded words are dropped on decoding, but the blank between a word and
  // plain text counts, so the one before "c" stays.
  EXPECT_EQ(ew_decode_all(U"=?utf-8?q?a?= \t =?utf-8?q?b?= c"), U"ab c");
}

TEST(MailHeaders, NonAsciiStandInAfterAnEncodedWordCarriesItsBlank) {
  FakeMail fake{{{U"Roe", U"Łę"}}};
  std::u32string out = redact_head(U"Subject: =?utf-8?q?Hi?= Roe\n", fake);
  EXPECT_EQ(out, U"Subject: =?utf-8?q?Hi?= " + make_ew(U" Łę", "utf-8", 'Q') + U"\n");
  // Skips the nine characters of "Subject: " and decodes the rest as a mail reader would.
  EXPECT_EQ(ew_decode_all(out.substr(9)), U"Hi Łę\n");  // the blank survives between the words
}

TEST(MailHeaders, QuotedDisplayNamesAreUnquotedAndQuotedAgain) {
  FakeMail fake{{{U"Roe, Jane", U"Holm, Mia"}}};
  EXPECT_EQ(redact_head(U"From: \"Roe, Jane\" <x@y.z>\n", fake), U"From: \"Holm, Mia\" <x@y.z>\n");
  FakeMail wide{{{U"Roe, Jane", U"Ström, Åsa"}}};
  std::u32string out = redact_head(U"From: \"Roe, Jane\" <x@y.z>\n", wide);
  EXPECT_EQ(out, U"From: " + make_ew(U"Ström, Åsa", "utf-8", 'B') + U" <x@y.z>\n");
  // Outside address headers quotes are plain text.
  EXPECT_EQ(redact_head(U"Subject: \"Roe, Jane\"\n", fake), U"Subject: \"Holm, Mia\"\n");
}

TEST(MailHeaders, NonAsciiStandInInPlainTextBecomesAnEncodedWord) {
  FakeMail fake{{{U"Jane Roe", U"Åsa Lind"}}};
  EXPECT_EQ(redact_head(U"Subject: call Jane Roe\n", fake), U"Subject: call =?utf-8?Q?=C3=85sa_Lind?=\n");
}

TEST(MailHeaders, TechnicalHeadersStayAndIdsChangeOnlyForKnownValues) {
  // The fake remembers each value its plan replaces, and message ids are changed by that memory.
  // The address in "To" is one source of it, the name in the last line another.
  FakeMail fake{{{U"jane.roe@mail.example", U"mia.holm@mail.example", "EMAIL"}, {U"Jane Roe", U"Mia Holm"}}};
  std::u32string head =
      U"To: jane.roe@mail.example\n"
      U"Date: Jane Roe\n"
      U"Message-ID: <jane.roe@mail.example>\n"
      U"References: <x1.jane.roe.7@host.example> <abc@host.example> <janeroe-thread@h>\n"
      U"In-Reply-To: <roe.jane@h>\n"
      U"X-Message-Id: Jane Roe <id@h>\n";
  FileStats stats;
  // "Date" keeps even a listed name, as it is not searched at all. In ids a known value is
  // replaced between separators, so "x1.jane.roe.7" changes but the run-together "janeroe-thread"
  // does not. "vjane" is the fake's answer for an unlisted value, a V put before it, written in
  // the lower case of the id. "X-Message-Id" is no id header and is read as ordinary text.
  std::u32string out = redact_head(head, fake, &stats);
  EXPECT_EQ(out,
            U"To: mia.holm@mail.example\n"
            U"Date: Jane Roe\n"
            U"Message-ID: <mia.holm@mail.example>\n"
            U"References: <x1.mia.holm.7@host.example> <abc@host.example> <janeroe-thread@h>\n"
            U"In-Reply-To: <roe.vjane@h>\n"  // "roe" is too short to be a name word
            U"X-Message-Id: Mia Holm <id@h>\n");
}

TEST(MailHeaders, MessageIdsStayWhenNothingIsKnown) {
  // The fake lists nothing and so remembers nothing. The id looks like a name but stays, because
  // its look alone is no reason to change it.
  FakeMail fake;
  EXPECT_EQ(redact_msgid(U" <jane.roe@h>", fake.get(), nullptr), U" <jane.roe@h>");
}

TEST(MailHeaders, FileNamesKeepTheirNotation) {
  struct Case {
    std::u32string value, want;
  } cases[] = {
      {U" attachment; filename=\"Jane Roe.pdf\"", U" attachment; filename=\"Mia Holm.pdf\""},
      {U" attachment; filename=Roe.pdf", U" attachment; filename=Holm.pdf"},
      // A non-ASCII stand-in of an unquoted plain name: extended, spacing kept.
      {U" attachment; filename = Jane.pdf", U" attachment; filename* = utf-8''%C3%85sa.pdf"},
      {U" attachment; filename*=iso-8859-1'de'Jane%20Roe.pdf", U" attachment; filename*=iso-8859-1'de'Mia%20Holm.pdf"},
      // The charset cannot hold the stand-in: UTF-8.
      {U" attachment; filename*=us-ascii''Jane.pdf", U" attachment; filename*=utf-8''%C3%85sa.pdf"},
      {U" attachment; filename=\"=?iso-8859-1?Q?Jane_Roe.pdf?=\"",
       U" attachment; filename=\"=?iso-8859-1?Q?Mia_Holm=2Epdf?=\""},
      {U" attachment; filename=\"report.pdf\"", U" attachment; filename=\"report.pdf\""},
  };
  // The order counts: the fake takes the first pair that fits at a position. With "Jane" listed
  // before "Jane Roe", the full name would come out as "Åsa Holm".
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}, {U"Roe", U"Holm"}, {U"Jane", U"Åsa"}}};
  for (const Case& c : cases) EXPECT_EQ(redact_filename_params(c.value, fake.get(), nullptr, {}, {}), c.want) << to_utf8(c.value);
}

TEST(MailHeaders, FoldedFileNameFollowsTheAccentedOne) {
  // Only the accented name is listed, so the fake does not find "Bjorn Roe" in the first header.
  FakeMail fake{{{U"Björn Roe", U"Åke Lind"}}};
  std::vector<Header> h = parse_headers(
      U"Content-Type: application/pdf; name=\"Bjorn Roe.pdf\"\n"
      U"Content-Disposition: attachment; filename=\"=?utf-8?q?Bj=C3=B6rn_Roe=2Epdf?=\"\n");
  redact_headers(h, fake.get(), nullptr, std::nullopt);
  EXPECT_EQ(param_get(h[0].value, U"name"), U"Ake Lind.pdf");
  EXPECT_EQ(param_get(h[1].value, U"filename"), U"Åke Lind.pdf");
}

TEST(MailHeaders, ContinuedFileNameBecomesOneExtendedParameter) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}, {U"Mia", U"XX"}}};
  // The name is cut between its two words, with a percent-encoded first piece and a quoted second
  // one, so neither piece holds the whole value. The pieces have to be joined before the search,
  // and the result is written as one parameter without the folds.
  std::u32string v = U" attachment;\r\n filename*0*=utf-8''Jane%20;\r\n filename*1=\"Roe.pdf\"";
  EXPECT_EQ(param_get(v, U"filename"), U"Jane Roe.pdf");
  std::u32string out = redact_filename_params(v, fake.get(), nullptr, {}, {});
  EXPECT_EQ(out, U" attachment; filename*=utf-8''Mia%20Holm.pdf");
}

TEST(MailHeaders, ConvertedAttachmentGetsTheNewExtension) {
  FakeMail fake;
  std::vector<Header> h = parse_headers(
      U"Content-Type: application/msword; name=old.doc\n"
      U"Content-Disposition: attachment; filename=\"old.doc\"\n");
  // Both names follow the conversion, each in its own notation, quoted or bare. The media type in
  // the first header is left as it was.
  redact_headers(h, fake.get(), nullptr, U".docx");
  EXPECT_EQ(render_headers(h),
            U"Content-Type: application/msword; name=old.docx\n"
            U"Content-Disposition: attachment; filename=\"old.docx\"\n");
}

TEST(MailHeaders, ParameterValuesDecode) {
  struct Case {
    std::u32string value;
    std::optional<std::u32string> want;
  } cases[] = {
      {U"text/plain; charset=\"a\\\"b\"", U"a\"b"},
      {U"text/plain; CHARSET=utf-8", U"utf-8"},
      {U"x; charset*=iso-8859-1'en'%E9t%E9", U"été"},
      {U"x; charset*0=ab; charset*1=cd", U"abcd"},
      {U"x; charset=\"=?utf-8?b?w6k=?=\"", U"é"},
      {U"x; other=1", std::nullopt},
      // A quote without its closing quote hides nothing after it.
      {U"x \"\\\"\\\"; charset=a", U"a"},
      {U"x \"; charset=a\"; charset=b", U"b"},
  };
  // A missing parameter gives nullopt and not an empty string. In the last row the quotes are
  // closed, so the "charset=a" between them is text and the value is "b".
  for (const Case& c : cases) EXPECT_EQ(param_get(c.value, U"charset"), c.want) << to_utf8(c.value);
}

TEST(MailHeaders, ContentTypeAndCharsetDeclaration) {
  std::vector<Header> h = parse_headers(U"Content-Type: Text/HTML ; charset=iso-8859-1\n");
  EXPECT_EQ(content_type(h).first, "text/html");
  // Replaces the value of an existing parameter and quotes it, while the case of the type and the
  // blank before the semicolon stay. Where there is no charset yet, it is added after the type in
  // place of the trailing blanks.
  set_charset(h, "utf-8");
  EXPECT_EQ(render_headers(h), U"Content-Type: Text/HTML ; charset=\"utf-8\"\n");
  std::vector<Header> bare = parse_headers(U"Content-Type: text/plain  \n");
  set_charset(bare, "utf-8");
  EXPECT_EQ(render_headers(bare), U"Content-Type: text/plain; charset=\"utf-8\"\n");
  // A head without the header, like a value that names no usable type, counts as "text/plain".
  EXPECT_EQ(content_type(parse_headers(U"Subject: x\n")).first, "text/plain");
  // Stray bytes in the value: the type is cleaned, never taken on trust.
  std::u32string marked = U"Content-Type: text/pl\uF7E9ain\n";
  EXPECT_EQ(content_type(parse_headers(marked)).first, "text/plain");
  EXPECT_EQ(content_type(parse_headers(U"Content-Type: ünknown\n")).first, "text/plain");
}

TEST(MailHeaders, EncodedWordThatDoesNotDecodeStaysReadable) {
  // Text that is not valid base64 comes back as it stands, so nothing disappears from view.
  auto w = detail::_decode_ew_cs("utf-8", 'B', "@@@", nullptr);
  EXPECT_EQ(w.text, U"@@@");
  FileStats stats;
  auto guessed = detail::_decode_ew_cs("x-unknown-cs", 'Q', "Bj=F6rn", &stats);
  // The named charset is unknown, so the word reports UTF-8 in its place, and the guess leaves a
  // note in the stats.
  EXPECT_EQ(guessed.charset, "utf-8");
  EXPECT_FALSE(stats.notes.empty());
  FakeMail fake{{{U"Jane", U"Mia"}}};
  EXPECT_EQ(redact_head(U"Subject: =?utf-8?B?@@@?= ok\n", fake), U"Subject: =?utf-8?B?@@@?= ok\n");
}

TEST(MailTransfer, EncodingsRoundTrip) {
  // Holds characters the encodings must treat specially: an equals sign, a percent sign, a tab and
  // a two-byte letter.
  std::string bytes = "Hello, W\xC3\xB6rld = 100%\tend";
  EXPECT_EQ(base64_decode_lenient(base64_encode(bytes)), bytes);
  // The line break and the star are skipped and the missing padding is accepted: seven characters
  // remain and give five bytes.
  EXPECT_EQ(base64_decode_lenient("SGV\r\nsbG8*"), "Hello");
  EXPECT_EQ(base64_decode_lenient("SGVsbG8h1"), "Hello!");  // a dangling character is dropped
  EXPECT_EQ(qp_decode(qp_encode(bytes, "\r\n")), bytes);
  // The equals sign at the line end is a soft break and vanishes with its line end, while the
  // blank before the last line end is kept.
  EXPECT_EQ(qp_decode("a=\r\nb=3D=C3=A9 \nc"), "ab=\xC3\xA9 \nc");
  EXPECT_EQ(*q_decode(q_encode(bytes)), bytes);
  EXPECT_EQ(pct_decode(pct_encode(bytes)), bytes);
  std::string long_line(200, 'x');
  std::string qp = qp_encode(long_line, "\n");
  // Measures each line without its line end. Quoted-printable allows 76 characters, and the equals
  // sign of a soft break counts among them.
  for (size_t s = 0, e; s < qp.size(); s = e + 1) {
    e = qp.find('\n', s);
    if (e == std::string::npos) e = qp.size();
    EXPECT_LE(e - s, 76u);
  }
}

}  // namespace
}  // namespace tw
