// Contact and calendar files with a scripted engine: values read through
// folds, escapes and quoted-printable bytes, written back in place; photos
// removed; machine values and UIDs left alone.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/text/calendar.h"
#include "tests/formats/text/mail_fake.h"

namespace tw {
namespace {

using testing_mail::FakeMail;

std::u32string run(std::u32string_view text, FakeMail& fake, FileStats* stats = nullptr) {
  return redact_folded(text, fake.get().fields, stats);
}

TEST(Folded, OnePersonAcrossFullNameNameAndAddress) {
  FakeMail fake{{{U"Anna Berg", U"Mia Holm"},
                 {U"Berg Anna", U"Holm Mia"},
                 {U"anna.berg@example.org", U"mia.holm@example.org", "EMAIL"}}};
  std::u32string in =
      U"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Berg\r\nN:Berg;Anna;;;\r\nitem1.EMAIL;TYPE=INTERNET:anna.berg@example.org\r\n"
      U"END:VCARD\r\n";
  EXPECT_EQ(run(in, fake),
            U"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Mia Holm\r\nN:Holm;Mia;;;\r\nitem1.EMAIL;TYPE=INTERNET:mia.holm@example.org\r\n"
            U"END:VCARD\r\n");
}

TEST(Folded, FoldedValueIsReadWholeAndTheFoldStays) {
  FakeMail fake{{{U"Anna Berg", U"Mia Holm"}}};
  EXPECT_EQ(run(U"FN:Anna B\r\n erg\r\n", fake), U"FN:Mia H\r\n olm\r\n");
  EXPECT_EQ(run(U"FN:Anna Berg\r\n\t(home)\r\n", fake), U"FN:Mia Holm\r\n\t(home)\r\n");
}

TEST(Folded, QuotedPrintableKeepsSoftBreaksAndItsCodePage) {
  FakeMail fake{{{U"Björn Roe", U"Åsa Lind"}, {U"Jane Roe", U"Łucja Nowak"}}};
  EXPECT_EQ(run(U"NOTE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Bj=F6rn Roe called=\r\n about it\r\n", fake),
            U"NOTE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:=C5sa Lind called=\r\n about it\r\n");
  // A letter the page cannot hold is written in UTF-8.
  EXPECT_EQ(run(U"NOTE;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Jane Roe\r\n", fake),
            U"NOTE;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:=C5=81ucja Nowak\r\n");
  // Escapes that do not decode in the page stay as they are.
  EXPECT_EQ(run(U"NOTE;CHARSET=UTF-8;QUOTED-PRINTABLE:=FF Jane Roe\r\n", fake),
            U"NOTE;CHARSET=UTF-8;QUOTED-PRINTABLE:=FF =C5=81ucja Nowak\r\n");
}

TEST(Folded, AttendeeNameParameterAndAddressAreBothRedacted) {
  FakeMail fake{{{U"Jane Roe", U"Holm, Mia"}, {U"jane.roe@mail.example", U"mia.holm@mail.example", "EMAIL"}}};
  FileStats stats;
  std::u32string out = run(
      U"ATTENDEE;CN=Jane Roe;ROLE=REQ-PARTICIPANT:mailto:jane.roe@mail.example\r\n"
      U"ORGANIZER;CN=\"Jane Roe\":mailto:boss@company.example\r\n",
      fake, &stats);
  EXPECT_EQ(out,
            U"ATTENDEE;CN=Holm Mia;ROLE=REQ-PARTICIPANT:mailto:mia.holm@mail.example\r\n"
            U"ORGANIZER;CN=\"Holm, Mia\":mailto:boss@company.example\r\n");
  EXPECT_EQ(stats.by_type_of("EMAIL"), 1);
}

TEST(Folded, AddressSchemesStayAsWrittenAndAreNeverRead) {
  // A reader that takes "mailto" for a user name must not reach the scheme
  // of an address value: it is the file's own syntax. Prose is read as is.
  FakeMail fake{{{U"mailto", U"stoverink", "USERNAME"},
                 {U"MAILTO", U"Jones", "PERSON"},
                 {U"+44-20-7946-0018", U"+44-20-7946-0555", "PHONE"},
                 {U"jane.roe@mail.example", U"mia.holm@mail.example", "EMAIL"}}};
  FileStats stats;
  std::u32string out = run(
      U"ATTENDEE;CN=Jane:mailto:jane.roe@mail.example\r\n"
      U"ORGANIZER;SENT-BY=\"MAILTO:jane.roe@mail.example\":MAILTO:boss@company.example\r\n"
      U"ATTENDEE;DELEGATED-TO=\"mailto:a@x.example\",\"mailto:jane.roe@mail.example\":mailto:b@x.example\r\n"
      U"TEL;VALUE=uri;TYPE=cell:tel:+44-20-7946-0018\r\n"
      U"DESCRIPTION:mailto: read as prose\r\n",
      fake, &stats);
  EXPECT_EQ(out,
            U"ATTENDEE;CN=Jane:mailto:mia.holm@mail.example\r\n"
            U"ORGANIZER;SENT-BY=\"MAILTO:mia.holm@mail.example\":MAILTO:boss@company.example\r\n"
            U"ATTENDEE;DELEGATED-TO=\"mailto:a@x.example\",\"mailto:mia.holm@mail.example\":mailto:b@x.example\r\n"
            U"TEL;VALUE=uri;TYPE=cell:tel:+44-20-7946-0555\r\n"
            U"DESCRIPTION:stoverink: read as prose\r\n");
  EXPECT_EQ(stats.by_type_of("USERNAME"), 1);
  EXPECT_EQ(stats.by_type_of("PERSON"), 0);
}

TEST(Folded, HomeStreetIsReplacedEvenWithoutAStreetWord) {
  // Nothing finds "8 Moss Side" or "Rose Cottage" as a street; a home
  // address says it is one, and its town goes with it (in its label too).
  // A street detection did find keeps its reading, and a work address (the
  // employer's) is left to detection.
  FakeMail fake{{{U"Moss Side", U"Ely", "CITY"}, {U"12 Orchard Close", U"47 Summitridge Street", "STREET_ADDRESS"}}};
  FileStats stats;
  std::u32string out = run(
      U"BEGIN:VCARD\r\nVERSION:4.0\r\n"
      U"ADR;TYPE=\"home,pref\";LABEL=\"8 Moss Side\\nLeeds\":;;8 Moss Side;Leeds;;;UK\r\n"
      U"NOTE:Moved to 8 Moss Side\\, Leeds\\; before that 18 Moss Side.\r\n"
      U"ADR;TYPE=work:;;14 Canal Wharf;Leeds;;;UK\r\n"
      U"ADR;TYPE=home:;;12 Orchard Close;York;;;\r\n"
      U"END:VCARD\r\n"
      U"BEGIN:VCARD\r\nVERSION:2.1\r\nADR;HOME:;;Rose Cottage;Bath;;;\r\nEND:VCARD\r\n",
      fake, &stats);
  EXPECT_EQ(out,
            U"BEGIN:VCARD\r\nVERSION:4.0\r\n"
            U"ADR;TYPE=\"home,pref\";LABEL=\"V8 Moss Side\\nVLeeds\":;;V8 Moss Side;VLeeds;;;UK\r\n"
            U"NOTE:Moved to V8 Moss Side\\, Leeds\\; before that 18 Ely.\r\n"
            U"ADR;TYPE=work:;;14 Canal Wharf;Leeds;;;UK\r\n"
            U"ADR;TYPE=home:;;47 Summitridge Street;VYork;;;\r\n"
            U"END:VCARD\r\n"
            U"BEGIN:VCARD\r\nVERSION:2.1\r\nADR;HOME:;;VRose Cottage;VBath;;;\r\nEND:VCARD\r\n");
  EXPECT_EQ(stats.by_type_of("STREET_ADDRESS"), 5);
  EXPECT_EQ(stats.by_type_of("CITY"), 5);  // "Ely" and the home towns, one of them in its label
}

TEST(Folded, HomeTownAndPostcodeGoWithTheStreet) {
  // Detection's own reading of a part stays; a part it left is replaced whole.
  FakeMail fake{{{U"Ely", U"Wisbech", "CITY"}}};
  FileStats stats;
  std::u32string out = run(
      U"ADR;TYPE=HOME:;;42 Willow Bank;Norwich;;NR2 4AB;UK\r\n"
      U"ADR;TYPE=home:PO Box 7;;1 Mill Lane;Ely;Cambs;CB7 4AB;\r\n"
      U"ADR;TYPE=work:;;14 Canal Wharf;Leeds;;LS1 4AP;UK\r\n",
      fake, &stats);
  EXPECT_EQ(out,
            U"ADR;TYPE=HOME:;;V42 Willow Bank;VNorwich;;VNR2 4AB;UK\r\n"
            U"ADR;TYPE=home:PO Box 7;;V1 Mill Lane;Wisbech;Cambs;VCB7 4AB;\r\n"
            U"ADR;TYPE=work:;;14 Canal Wharf;Leeds;;LS1 4AP;UK\r\n");
  EXPECT_EQ(stats.by_type_of("ZIP"), 2);
}

TEST(Folded, EveryHomeStreetIsFoundWhereverItStands) {
  // Streets of one length and of others, each standing several times in a
  // note, and inside longer numbers where they stay.
  FakeMail fake;
  std::u32string out = run(
      U"ADR;TYPE=home:;;Rose Cottage;Bath;;;\r\n"
      U"ADR;TYPE=home:;;Mill Lane 12;York;;;\r\n"
      U"ADR;TYPE=home:;;2 Elm Row;Ely;;;\r\n"
      U"NOTE:Rose Cottage\\, then Mill Lane 12 and 2 Elm Row\\; not Mill Lane 123 or 22 Elm Row. Rose Cottage.\r\n",
      fake);
  EXPECT_EQ(out,
            U"ADR;TYPE=home:;;VRose Cottage;VBath;;;\r\n"
            U"ADR;TYPE=home:;;VMill Lane 12;VYork;;;\r\n"
            U"ADR;TYPE=home:;;V2 Elm Row;VEly;;;\r\n"
            U"NOTE:VRose Cottage\\, then VMill Lane 12 and V2 Elm Row\\; not Mill Lane 123 or 22 Elm Row. VRose "
            U"Cottage.\r\n");
  // A place overlapping the one before it stays as written.
  EXPECT_EQ(run(U"ADR;TYPE=home:;;Ab Ab;;;;\r\nNOTE:Ab Ab Ab Ab Ab\r\n", fake),
            U"ADR;TYPE=home:;;VAb Ab;;;;\r\nNOTE:VAb Ab VAb Ab Ab\r\n");
}

TEST(Folded, EmbeddedPhotosAreRemovedWithTheirLines) {
  FakeMail fake;
  FileStats stats;
  std::u32string in =
      U"BEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQSkZJRgABAQ\r\n AAAQABAAD\r\n\r\n"
      U"LOGO;VALUE=uri:https://example.org/logo.png\r\n"
      U"SOUND:data:audio/basic;base64,AAAA\r\nEND:VCARD\r\n";
  EXPECT_EQ(run(in, fake, &stats),
            U"BEGIN:VCARD\r\nVERSION:2.1\r\nLOGO;VALUE=uri:https://example.org/logo.png\r\nEND:VCARD\r\n");
  EXPECT_EQ(stats.notes, std::vector<std::string>{"contact photo removed"});
}

TEST(Folded, MachineValuesStay) {
  FakeMail fake{{{U"19850312", U"20000101", "DATE_OF_BIRTH"}, {U"Berg", U"Holm"}}};
  std::u32string in =
      U"BEGIN:VEVENT\nDTSTART:19850312T100000Z\nRRULE:FREQ=YEARLY;BYMONTH=3\nSTATUS:Berg\n"
      U"ATTACH;ENCODING=BASE64;VALUE=BINARY:QmVyZw==\nEND:VEVENT\n";
  EXPECT_EQ(run(in, fake), in);
}

TEST(Folded, UidKeepsOnlyAddressesFoundElsewhere) {
  FakeMail fake{{{U"jane@home.example", U"mia@home.example", "EMAIL"}, {U"Jane", U"Mia"}, {U"42", U"77", "ID_NUMBER"}}};
  FileStats stats;
  std::u32string out = run(U"UID:42-jane@home.example\nATTENDEE:mailto:jane@home.example\nUID:Jane-42\n", fake, &stats);
  EXPECT_EQ(out, U"UID:42-mia@home.example\nATTENDEE:mailto:mia@home.example\nUID:Jane-42\n");
  EXPECT_EQ(stats.by_type_of("EMAIL"), 2);
  EXPECT_EQ(stats.by_type_of("PERSON"), 0);
  EXPECT_EQ(stats.by_type_of("ID_NUMBER"), 0);
}

TEST(Folded, LinesThatAreNoPropertyAreReadAsText) {
  FakeMail fake{{{U"Anna Berg", U"Mia Holm"}}};
  EXPECT_EQ(run(U"BEGIN:VCARD\nCall Anna Berg\nEND:VCARD\n", fake), U"BEGIN:VCARD\nCall Mia Holm\nEND:VCARD\n");
  EXPECT_EQ(run(U"X-CUSTOM;X-CN=Anna Berg:Anna Berg\\, Ltd\\nnext\n", fake), U"X-CUSTOM;X-CN=Mia Holm:Mia Holm\\, Ltd\\nnext\n");
}

TEST(Folded, Labels) {
  EXPECT_EQ(detail::_v_label(U"FN", false), U"Full name");
  EXPECT_EQ(detail::_v_label(U"CN", true), U"Name");
  EXPECT_EQ(detail::_v_label(U"LABEL", true), U"Address");
  EXPECT_EQ(detail::_v_label(U"X-SENT-BY2", false), U"X-Sent-By2");
  EXPECT_EQ(detail::_v_value_escape(U"a;b,c\\d\ne"), U"a\\;b\\,c\\\\d\\ne");
  EXPECT_EQ(detail::_v_param_escape(U"Roe , \"Jane\":x", false), U"Roe Jane x");
}

TEST(Folded, EveryCutOfACleanCardComesBackAsItWas) {
  FakeMail fake{{{U"Jane Roe", U"Mia Holm"}}};
  std::u32string card =
      U"BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:Ek;Bo;;;\r\nNOTE;ENCODING=QUOTED-PRINTABLE:caf=C3=A9 =\r\nopen\r\n"
      U"ADR;TYPE=work:;;Main St\\, 1\r\n  ;Town\r\nPHOTO;ENCODING=b:AAAA\r\n\r\nEND:VCARD\r\n";
  for (size_t cut = 0; cut <= card.size(); ++cut) {
    std::u32string part = card.substr(0, cut);
    std::u32string out = redact_folded(part, fake.get().fields, nullptr);
    // Only a photo may go, once its line says what it holds; everything else stays.
    if (part.find(U"PHOTO;ENCODING=b:") == std::u32string::npos)
      EXPECT_EQ(out, part) << "cut " << cut;
    else
      EXPECT_EQ(out.find(U"PHOTO"), std::u32string::npos) << "cut " << cut;
  }
}

}  // namespace
}  // namespace tw
