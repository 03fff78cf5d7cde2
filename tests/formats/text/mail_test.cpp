// Mail messages and mailboxes with a scripted engine: bytes outside the
// replaced values stay, every text part is read through its transfer
// encoding, attachments of unread types are left out and listed, and
// crafted structure meets clear limits.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"
#include "formats/nesting.h"
#include "formats/text/mail.h"
#include "formats/text/mail_transfer.h"
#include "tests/formats/text/mail_fake.h"

namespace tw {
namespace {

using testing_mail::FakeMail;

// The address is listed apart from the name because the fake compares case exactly, so "jane.roe"
// is not found through "Jane Roe".
FakeMail people() {
  return FakeMail{{{U"Jane Roe", U"Mia Holm"},
                   {U"Björn Roe", U"Åke Lind"},
                   {U"jane.roe@mail.example", U"mia.holm@mail.example", "EMAIL"}}};
}

// redact_eml takes its stats by reference, so a local object stands in when a test does not look
// at them.
std::string eml(FakeMail& fake, std::string_view raw, FileStats* stats = nullptr) {
  FileStats local;
  return redact_eml(raw, fake.get(), stats ? *stats : local);
}

// The quoted-printable part has its soft break well before the width limit. Encoding the text
// afresh would fill that line further, so the message can only come back exactly if an unchanged
// part keeps its original bytes. The preamble, the epilogue and the folded boundary are there for
// the same reason.
const std::string PLAIN_MESSAGE =
    "Return-Path: <noreply@host.example>\r\n"
    "Subject: =?utf-8?q?Quarterly_r=C3=A9sum=C3=A9?=\r\n"
    "Content-Type: multipart/mixed;\r\n boundary=\"XX\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--XX\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Figures for the quarter are attached. Caf=C3=A9 open=\r\n"
    " at nine.\r\n"
    "--XX\r\n"
    "Content-Type: image/png; name=chart.png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "iVBORw0KGgo=\r\n"
    "--XX--\r\n"
    "epilogue\r\n";

TEST(Mail, MessageWithoutPersonalDataComesBackExactly) {
  FakeMail fake = people();
  MailEngine e = fake.get();
  int attached = 0;
  // Hands the decoded payload back unchanged and with no new extension, and counts the calls. The
  // count shows that the image did go to the handler and was not merely passed over.
  e.attach = [&](std::string_view payload, const std::string&, FileStats&) {
    ++attached;
    return std::optional<AttachmentOutput>(AttachmentOutput{std::string(payload), std::nullopt});
  };
  e.claimed = [](const std::string& ext) { return ext == ".png"; };
  FileStats stats;
  EXPECT_EQ(redact_eml(PLAIN_MESSAGE, e, stats), PLAIN_MESSAGE);
  EXPECT_EQ(attached, 1);
  EXPECT_EQ(stats.replacements, 0);
}

TEST(Mail, TextPartsAreReadThroughTheirTransferEncodings) {
  FakeMail fake = people();
  // In this part the name cannot be seen in the raw bytes, so it is found only after the base64 is
  // decoded.
  std::string body64 = base64_encode("Call Jane Roe today.\n");
  std::string raw =
      "From: Jane Roe <jane.roe@mail.example>\n"
      "Subject: =?iso-8859-1?q?Bj=F6rn?= Roe\n"
      "Content-Type: multipart/alternative; boundary=b1\n"
      "\n"
      "--b1\n"
      "Content-Type: text/plain; charset=iso-8859-1\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "Hej Bj=F6rn Roe,\n"
      "--b1\n"
      "Content-Type: text/plain\n"
      "Content-Transfer-Encoding: base64\n"
      "\n" +
      body64 +
      "\n"
      "--b1--\n";
  FileStats stats;
  std::string out = eml(fake, raw, &stats);
  // The first part stays in its declared charset, where Å is the single byte C5, and the base64
  // part is encoded again after the change.
  EXPECT_EQ(out,
            "From: Mia Holm <mia.holm@mail.example>\n"
            "Subject: =?iso-8859-1?q?=C5ke_Lind?=\n"
            "Content-Type: multipart/alternative; boundary=b1\n"
            "\n"
            "--b1\n"
            "Content-Type: text/plain; charset=iso-8859-1\n"
            "Content-Transfer-Encoding: quoted-printable\n"
            "\n"
            "Hej =C5ke Lind,\n"
            "--b1\n"
            "Content-Type: text/plain\n"
            "Content-Transfer-Encoding: base64\n"
            "\n" +
                base64_encode("Call Mia Holm today.\n") +
                "\n"
                "--b1--\n");
  // Two names come from the head and one from each text part, which makes four. The address in
  // "From" is counted under its own type.
  EXPECT_EQ(stats.by_type_of("PERSON"), 4);
  EXPECT_EQ(stats.by_type_of("EMAIL"), 1);
}

TEST(Mail, PartThatCannotHoldTheStandInBecomesUtf8) {
  // Ł does not exist in iso-8859-1, so keeping the declared charset would lose the letter. The
  // body becomes UTF-8 and the header has to say so.
  FakeMail fake{{{U"Jane Roe", U"Łucja Nowak"}}};
  std::string raw = "Content-Type: text/plain; charset=iso-8859-1\n\nDear Jane Roe\n";
  EXPECT_EQ(eml(fake, raw), "Content-Type: text/plain; charset=\"utf-8\"\n\nDear \xC5\x81ucja Nowak\n");
  // An undeclared ASCII part that gets a non-ASCII stand-in declares UTF-8.
  std::string bare = "Subject: hi\n\nDear Jane Roe\n";
  // This message has no Content-Type line to carry a charset, and none is added; only the body
  // changes.
  EXPECT_EQ(eml(fake, bare), "Subject: hi\n\nDear \xC5\x81ucja Nowak\n");
  std::string typed = "Content-Type: text/plain\n\nDear Jane Roe\n";
  EXPECT_EQ(eml(fake, typed), "Content-Type: text/plain; charset=\"utf-8\"\n\nDear \xC5\x81ucja Nowak\n");
}

TEST(Mail, UnreadAttachmentIsLeftOutAndListed) {
  FakeMail fake = people();
  MailEngine e = fake.get();
  // Neither the content nor the extension leads to a type that is read, which is the case where an
  // attachment is dropped and the run goes on.
  e.sniff = [](std::string_view, const std::string&) { return std::optional<std::string>(); };
  e.claimed = [](const std::string&) { return false; };
  std::string raw =
      "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
      "--b\n"
      "Content-Type: application/octet-stream; name=\"Jane Roe.bin\"\n"
      "Content-Disposition: attachment; filename=\"Jane Roe.bin\"\n"
      "Content-Transfer-Encoding: base64\n\n"
      "AAECAwQFBgcICQ==\n"
      "--b\n"
      "Content-Type: application/octet-stream\n"
      "Content-Disposition: attachment; filename=\"../../x\"\n\n"
      "\x01\x02\x03\n"
      "--b--\n";
  FileStats stats;
  std::string out = redact_eml(raw, e, stats);
  // Only the bodies are emptied. The part heads, the transfer encoding and the boundaries stay, so
  // the message keeps its structure and its number of parts.
  EXPECT_EQ(out,
            "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
            "--b\n"
            "Content-Type: application/octet-stream; name=\"Mia Holm.bin\"\n"
            "Content-Disposition: attachment; filename=\"Mia Holm.bin\"\n"
            "Content-Transfer-Encoding: base64\n\n"
            "\n"
            "--b\n"
            "Content-Type: application/octet-stream\n"
            "Content-Disposition: attachment; filename=\"../../x\"\n\n"
            "\n"
            "--b--\n");
  ASSERT_EQ(stats.extra["left_out"].size(), 2u);
  // The list carries the name after redaction. The original name here would bring the person back
  // into the report.
  EXPECT_EQ(stats.extra["left_out"][0]["path"], "Mia Holm.bin");
  EXPECT_EQ(stats.extra["left_out"][0]["reason"], "not_checked");
  EXPECT_EQ(stats.extra["left_out"][1]["path"], "../../x");
  EXPECT_TRUE(stats.extra["to_check"].is_array());
  EXPECT_EQ(stats.message, "an attachment of a type the app does not read was left out of the copy");
}

// The extension handed on is taken from the name if the name ends in a usable one, in lower case.
// Otherwise it comes from the media type: "x.p/df" has a slash after its dot, so "application/pdf"
// decides and gives ".pdf".
TEST(Mail, AttachmentNamesNeverReachTheHandlerOrItsExtension) {
  struct Case {
    std::u32string name;
    std::string ctype, want_ext;
  } cases[] = {
      {U"report.PDF", "application/octet-stream", ".pdf"},
      {U"../../evil", "application/pdf", ".pdf"},
      {U"x.p/df", "application/pdf", ".pdf"},
      {U"a.tar.gz\\..", "image/png", ".png"},
  };
  for (const Case& c : cases) {
    FakeMail fake;
    MailEngine e = fake.get();
    std::string seen_ext;
    e.claimed = [](const std::string& ext) { return ext == ".pdf" || ext == ".png"; };
    e.attach = [&](std::string_view payload, const std::string& ext, FileStats&) {
      seen_ext = ext;
      // The added mark shows that the result holds what the handler returned and not the original
      // payload.
      return std::optional<AttachmentOutput>(AttachmentOutput{std::string(payload) + "!", std::nullopt});
    };
    FileStats stats;
    auto r = detail::_redact_attachment("abc", "", c.ctype, c.name, e, stats, 1);
    EXPECT_EQ(seen_ext, c.want_ext) << to_utf8(c.name);
    EXPECT_EQ(r.body, "abc!");
  }
}

TEST(Mail, ConvertedAttachmentGetsItsNewExtensionInTheHead) {
  FakeMail fake;
  MailEngine e = fake.get();
  e.claimed = [](const std::string& ext) { return ext == ".doc"; };
  e.attach = [](std::string_view, const std::string&, FileStats&) {
    // Returns new content together with a new extension. The extension must reach the name in the
    // head, or the file would be saved under a type it no longer has.
    return std::optional<AttachmentOutput>(AttachmentOutput{"PK", std::string(".docx")});
  };
  std::string raw =
      "Content-Type: application/msword; name=\"old.doc\"\n"
      "Content-Transfer-Encoding: base64\n\n"
      "0M8R4A==\n";
  FileStats stats;
  // The two new bytes are encoded as base64 again, with the line end of the old body. The media
  // type in the head is not adapted.
  EXPECT_EQ(redact_eml(raw, e, stats),
            "Content-Type: application/msword; name=\"old.docx\"\n"
            "Content-Transfer-Encoding: base64\n\n" +
                base64_encode("PK") + "\n");
}

TEST(Mail, SupportedTypeWhoseHandlerIsMissingFailsTheFile) {
  FakeMail fake;
  MailEngine e = fake.get();
  // The type is claimed, yet the handler returns nothing. Unlike an unclaimed type, this is not
  // left out quietly: the whole message fails, so no copy with a gap is produced.
  e.claimed = [](const std::string&) { return true; };
  e.attach = [](std::string_view, const std::string&, FileStats&) { return std::optional<AttachmentOutput>(); };
  FileStats stats;
  try {
    redact_eml("Content-Type: application/pdf\n\n%PDF", e, stats);
    // Reached only if nothing was thrown, in which case the test must not pass.
    FAIL();
  } catch (const Error& err) {
    EXPECT_EQ(err.tw_reason, "an attachment of a supported type could not be processed");
  }
}

TEST(Mail, MailboxSplitsOnlyAtFromLinesAfterBlankLines) {
  FakeMail fake = people();
  // "From here it is a body line" begins like a separator but follows "Nothing" directly, without
  // a blank line, and so belongs to the second message.
  std::string raw =
      "From jane.roe@mail.example Mon Jan  1 00:00:00 2024\n"
      "Subject: one\n\nHello Jane Roe\n\n"
      "From someone Tue Jan  2 00:00:00 2024\n"
      "Subject: two\n\nNothing\nFrom here it is a body line\n\n"
      "From x Wed Jan  3 00:00:00 2024\n"
      "Subject: three\n\nJane Roe again\n";
  FileStats stats;
  std::string out = redact_mbox(raw, fake.get(), stats);
  // The separator line is redacted as well: the sender's address changes, and the date and its
  // double blank stay.
  EXPECT_EQ(out,
            "From mia.holm@mail.example Mon Jan  1 00:00:00 2024\n"
            "Subject: one\n\nHello Mia Holm\n\n"
            "From someone Tue Jan  2 00:00:00 2024\n"
            "Subject: two\n\nNothing\nFrom here it is a body line\n\n"
            "From x Wed Jan  3 00:00:00 2024\n"
            "Subject: three\n\nMia Holm again\n");
  // The two names in the bodies. The address in the first separator line is not counted as a
  // person.
  EXPECT_EQ(stats.by_type_of("PERSON"), 2);
}

TEST(Mail, NoteWithoutHeadersIsPlainText) {
  FakeMail fake = people();
  FileStats stats;
  // The first line is no header, so the whole text, and not just what follows a blank line, is
  // treated as body. The message in the stats tells the user so.
  EXPECT_EQ(eml(fake, "Call Jane Roe tomorrow.\nThanks\n", &stats), "Call Mia Holm tomorrow.\nThanks\n");
  EXPECT_EQ(stats.message, "no e-mail headers: treated as plain text");
}

TEST(Mail, AttachedMessagesAreReadAsMessagesUpToTheirDepth) {
  FakeMail fake = people();
  std::string inner = "Subject: Jane Roe\n\nbody\n";
  std::string raw = "Content-Type: message/rfc822\n\n" + inner;
  // The inner head is parsed as a head of its own, which is how its subject is reached.
  EXPECT_EQ(eml(fake, raw), "Content-Type: message/rfc822\n\nSubject: Mia Holm\n\nbody\n");
  // At the depth limit the message is read as plain text: its head too.
  FileStats stats;
  MailEngine e = fake.get();
  // Starts the run at the limit, so the attached message is no longer parsed. The expected text is
  // the same as above, since the inner head must not escape the search just because it is read as
  // text.
  std::string deep = redact_eml(raw, e, stats, MESSAGE_DEPTH);
  EXPECT_EQ(deep, "Content-Type: message/rfc822\n\nSubject: Mia Holm\n\nbody\n");
}

TEST(Mail, DeepNestingFailsClearlyAndTruncatedPartsStayReadable) {
  FakeMail fake = people();
  std::string raw;
  // Opens 10000 multiparts, one inside the other, and closes none. Each has its own boundary, so
  // no inner line can be taken for an outer one.
  for (int i = 0; i < 10000; ++i) raw += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
  raw += "Subject: x\n\nJane Roe\n";
  FileStats stats;
  try {
    eml(fake, raw, &stats);
    FAIL();
  } catch (const Error& err) {
    // The failure has to be the nesting limit's own error with its stated reason, and not an
    // exhausted stack.
    EXPECT_EQ(err.tw_reason, NESTING_REASON);
  }
  // The depth must be back at zero after the exception, or the next message would start with part
  // of its allowance used up.
  EXPECT_EQ(NestingScope::depth(), 0u);
  // A cut base64 part is read as far as it goes.
  std::string cut = "Content-Transfer-Encoding: base64\n\n" + base64_encode("Dear Jane Roe, hello").substr(0, 19) + "\n";
  std::string out = eml(fake, cut);
  // Compares only the greeting and the name, 13 characters.
  EXPECT_EQ(base64_decode_lenient(out.substr(out.find("\n\n") + 2)).substr(0, 13), "Dear Mia Holm");
}

TEST(Mail, AGreetingOfTheFirmNamedByTheAddressesIsNoPerson) {
  // Names a firm that appears in no address of its row, so the fourth row is kept only because of
  // this list.
  const std::set<std::u32string> run_orgs = {U"halvard"};
  struct Case {
    const char* head;
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {"To: Support <support@brightwater-energy.co.uk>", "Dear Brightwater team,", "Dear Brightwater team,"},
      {"From: Kestrel Billing <billing@kestrel.co.uk>", "Hello Kestrel colleagues", "Hello Kestrel colleagues"},
      {"Cc: desk@brightwater.com", "Hi Brightwater Customer  Service!", "Hi Brightwater Customer  Service!"},
      {"To: ops@example.org", "Thanks, Halvard support", "Thanks, Halvard support"},
      // Kept as a person: no firm word before the group, a webmail address,
      // a word of no address, a family name beside the firm's word.
      {"To: support@brightwater-energy.co.uk", "Dear Brightwater,", "Dear Hal Stone,"},
      {"From: brightwater@gmail.com", "Dear Brightwater team,", "Dear Hal Stone team,"},
      {"To: support@brightwater-energy.co.uk", "Dear Kestrel team,", "Dear Ann Vik team,"},
      {"To: support@brightwater-energy.co.uk", "Dear Brightwater Smith team,", "Dear Eva Lund team,"},
      {"Subject: support@brightwater.com", "Dear Brightwater team,", "Dear Hal Stone team,"},
  };
  for (const Case& c : cases) {
    // Each firm word is listed as a person, so it stays in the text only if that finding is
    // withdrawn. "Brightwater Smith" comes before "Brightwater" because the plan skips a match
    // that overlaps an earlier one; in the other order the family name would be left standing.
    FakeMail fake{{{U"Brightwater Smith", U"Eva Lund"}, {U"Brightwater", U"Hal Stone"}, {U"Kestrel", U"Ann Vik"},
                   {U"Halvard", U"Ola Dahl"}}};
    MailEngine e = fake.get();
    e.org_words = &run_orgs;
    std::vector<std::u32string> forgotten;
    // Collects the values the engine is told to drop again. Without that, a firm's word taken for
    // a person could still affect later text.
    e.forget = [&](const std::u32string& v) { forgotten.push_back(v); };
    // The addresses stand in the outer head and the greeting in a part below it, so the words from
    // the addresses must be handed down to the part.
    const std::string multipart = std::string(c.head) +
                                  "\nContent-Type: multipart/alternative; boundary=\"B\"\n\n--B\n"
                                  "Content-Type: text/plain\n\n" + c.body + "\n--B--\n";
    FileStats stats;
    const std::string out = redact_eml(multipart, e, stats);
    EXPECT_NE(out.find(std::string("\n\n") + c.want + "\n--B--"), std::string::npos) << c.head << " | " << c.body;
    // A value is forgotten exactly when the greeting was kept. A replaced name must stay
    // remembered.
    EXPECT_EQ(forgotten.empty(), std::string(c.body) != c.want) << c.head << " | " << c.body;
  }
}

TEST(MailTransferEncodings, LineWidthsAndEnds) {
  std::string data(100, 'a');
  // The last argument is the old body, and the new one follows its line width and line ends. The
  // 100 bytes make 136 base64 characters, so there is a first line to measure.
  std::string b72 = detail::_encode_cte(data, "base64", std::string(72, 'Q') + "\r\nQQQQ\r\n");
  EXPECT_EQ(b72.find("\r\n"), 72u);
  EXPECT_EQ(b72.substr(b72.size() - 2), "\r\n");
  // 73 is not a multiple of four, the size of a base64 group, so this width is not taken over and
  // 76 is used. The old body had no final line end, and the new one gets none either.
  std::string b73 = detail::_encode_cte(data, "base64", std::string(73, 'Q') + "\nQQ");
  EXPECT_EQ(b73.find('\n'), 76u);
  EXPECT_NE(b73.back(), '\n');
  // Emptied content keeps the line end of the old body, so that the boundary after it still starts
  // on a line of its own.
  EXPECT_EQ(detail::_encode_cte("", "base64", "QUFB\n"), "\n");
  std::string qp = detail::_encode_cte(std::string(100, 'b') + "\n", "quoted-printable", "x\n");
  // 75 characters and the equals sign fill the 76 allowed. The soft break uses the line end of the
  // old body.
  EXPECT_EQ(qp, std::string(75, 'b') + "=\n" + std::string(25, 'b') + "\n");
  // For quoted-printable the final line end follows the old body, so it is added when only the old
  // one had it. "7bit" data is returned as given.
  EXPECT_EQ(detail::_encode_cte("abc", "quoted-printable", "x"), "abc");
  EXPECT_EQ(detail::_encode_cte("abc", "quoted-printable", "x\n"), "abc\n");
  EXPECT_EQ(detail::_encode_cte("abc", "7bit", "x\n"), "abc");
}

TEST(Mail, UuencodedFilesInTextPartsAreRedactedLikeAttachments) {
  FakeMail fake = people();
  std::string file = "Call Jane Roe at noon.\n";
  // The name occurs in the text, in the "begin" line and inside the encoded file, three places
  // that need different treatment. The file can be searched only after decoding.
  std::string raw = "Subject: notes\n\nSee the file from Jane Roe:\nbegin 644 Jane Roe.txt\n" +
                    detail::_uu_encode(file, "\n", true) + "end\nThanks\n";
  FileStats stats;
  std::string out = eml(fake, raw, &stats);
  // The new block is written in the style of the old one, with the same line ends and the backtick
  // form.
  EXPECT_EQ(out, "Subject: notes\n\nSee the file from Mia Holm:\nbegin 644 Mia Holm.txt\n" +
                     detail::_uu_encode("Call Mia Holm at noon.\n", "\n", true) + "end\nThanks\n");
  // A block that does not change stays byte for byte.
  std::string same = "Subject: x\n\nbegin 644 a.txt\n" + detail::_uu_encode("nothing\n", "\n", false) + "end\n";
  EXPECT_EQ(eml(fake, same), same);
  // One that does not decode fails the file.
  EXPECT_THROW(eml(fake, "Subject: x\n\nbegin 644 a.txt\nM\x01\x02\nend\n"), AttachmentError);
}

TEST(MailTransferEncodings, UuencodingRoundTrips) {
  std::string data;
  // Multiplying by seven spreads the values over the byte range, zero and bytes above 127
  // included. 200 is no multiple of three, so the last group is incomplete.
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>(i * 7));
  for (bool backtick : {true, false}) EXPECT_EQ(detail::_uu_decode(detail::_uu_encode(data, "\r\n", backtick)), data);
  // A line cut short of its count is padded with blanks.
  EXPECT_EQ(detail::_uu_decode("#86)C\n"), "abc");
  // One character is missing, so only the first 16 bits are certain. The blank put in for it
  // counts as zero and alters the third byte, which is why just two are compared.
  EXPECT_EQ(detail::_uu_decode("#86)\n").substr(0, 2), "ab");
}

// Every cut of a message without personal data reads and comes back as it
// was: a truncated head, boundary, encoded word or base64 line is never
// damaged by reading it.
TEST(Mail, EveryCutOfACleanMessageComesBackAsItWas) {
  FakeMail fake = people();
  MailEngine e = fake.get();
  e.claimed = [](const std::string& ext) { return ext == ".png"; };
  e.attach = [](std::string_view payload, const std::string&, FileStats&) {
    return std::optional<AttachmentOutput>(AttachmentOutput{std::string(payload), std::nullopt});
  };
  // The added lines follow the closing boundary and the epilogue, so the longer cuts also try a
  // boundary after the end of the multipart.
  std::string msg = PLAIN_MESSAGE +
                    "--XX\r\nContent-Type: message/rfc822\r\n\r\nSubject: =?iso-8859-1?B?culzdW3p?=\r\n\r\nbody\r\n"
                    "--XX--\r\n";
  // Runs from the empty message to the complete one, both included.
  for (size_t cut = 0; cut <= msg.size(); ++cut) {
    std::string part = msg.substr(0, cut);
    FileStats stats;
    std::string out;
    try {
      out = redact_eml(part, e, stats);
    } catch (const Error& err) {
      // Notes the failure and goes on, so that one run shows each cut that fails and not just the
      // first.
      ADD_FAILURE() << "cut " << cut << ": " << err.tw_reason;
      continue;
    }
    EXPECT_EQ(out, part) << "cut " << cut;
  }
}

TEST(Mail, BinaryBytesUnderATextNameAreLeftOutNotCopied) {
  FakeMail fake = people();
  // The length is given because the data holds zero bytes, at the first of which a plain C string
  // would end.
  std::string png("\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR", 16);
  FileStats stats;
  // The name says text, but the bytes decide. Read as text they could not be searched properly, so
  // the content is dropped and listed instead of copied.
  auto r = detail::_redact_attachment(png, "", "application/octet-stream", U"notes.txt", fake.get(), stats, 1);
  EXPECT_EQ(r.body, "");
  ASSERT_TRUE(stats.extra["left_out"].is_array());
  EXPECT_EQ(stats.extra["left_out"][0]["path"], "notes.txt");
}

}  // namespace
}  // namespace tw
