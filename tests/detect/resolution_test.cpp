// Candidate resolution: trimming, blocked ranges, priorities, leftovers of
// losing names, gap closing, letterhead protection and shared mailboxes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "detect/resolution.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

// A candidate over the first occurrence of `what` in `text`.
Cand at(const std::u32string& text, const char* what, std::string_view etype, int prio, double score = 0.6) {
  std::u32string w = u(what);
  size_t s = text.find(w);
  EXPECT_NE(s, std::u32string::npos) << what;
  return Cand{s, s + w.size(), std::string(etype), score, prio, ""};
}

// The spans as "TYPE:text" strings.
std::vector<std::string> show(const std::u32string& text, const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const auto& s : spans) out.push_back(s.etype() + ":" + to_utf8(text.substr(s.start(), s.end() - s.start())));
  return out;
}

using Strings = std::vector<std::string>;

TEST(Finalize, BlockedRangesByPriorityAndType) {
  std::u32string text = u("Go to https://example.com/Ann-Lee now; DOB 01/02/1980 here");
  size_t url_s = text.find(U"https"), url_e = text.find(U" now");
  std::vector<Range> blocked{{url_s, url_e}, {text.find(U"DOB"), text.find(U"/1980")}};
  std::vector<Cand> cands{at(text, "Ann-Lee", PERSON, 45), at(text, "01/02/1980", DATE_OF_BIRTH, 80),
                          at(text, "https://example.com/Ann-Lee", URL, 96)};
  EXPECT_EQ(show(text, _finalize(text, cands, blocked, {})),
            (Strings{"URL:https://example.com/Ann-Lee", "DATE_OF_BIRTH:01/02/1980"}));
  // Wholly inside a blocked range, even a high priority is dropped.
  blocked.emplace_back(text.find(U"01/02"), text.find(U" here"));
  EXPECT_EQ(show(text, _finalize(text, {cands[1]}, blocked, {})), Strings{});
}

TEST(Finalize, TrimsPunctuationButNotFromPasswords) {
  std::u32string text = u("pw  hunter2. name Ann Lee, ok");
  std::vector<Cand> cands{Cand{3, 12, std::string(PASSWORD), 0.7, 47, ""},
                          at(text, "Ann Lee, ", PERSON, 45)};
  EXPECT_EQ(show(text, _finalize(text, cands, {}, {})), (Strings{"PASSWORD:hunter2.", "PERSON:Ann Lee"}));
}

TEST(Finalize, CityLosesStateOrProvinceCode) {
  struct Case {
    const char* city;
    const char* kept;
  } cases[] = {{"Springfield, IL", "Springfield"}, {"Toronto, ON", "Toronto"}, {"Ely, MA", "Ely"},
               {"Ab, MA", "Ab, MA"},               {"Leeds, ZZ", "Leeds, ZZ"}};
  for (const auto& c : cases) {
    std::u32string text = u("in ") + u(c.city) + u(" today");
    auto spans = _finalize(text, {at(text, c.city, CITY, 30)}, {}, {});
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(to_utf8(text.substr(spans[0].start(), spans[0].end() - spans[0].start())), c.kept);
  }
}

TEST(Finalize, HigherPriorityWinsAndLosersKeepNamedLeftovers) {
  std::u32string text = u("Call 12 Larchmont Way Ann Lee 555 0100");
  std::vector<Cand> cands{at(text, "12 Larchmont Way", STREET_ADDRESS, 55), at(text, "Way Ann Lee", PERSON, 45),
                          at(text, "Lee 555 0100", PHONE, 48)};
  // The phone wins over the name's tail; the street over its head; the name keeps "Ann".
  EXPECT_EQ(show(text, _finalize(text, cands, {}, {})),
            (Strings{"STREET_ADDRESS:12 Larchmont Way", "PERSON:Ann", "PHONE:Lee 555 0100"}));

  // A losing phone keeps nothing.
  cands = {at(text, "Ann Lee 555", PERSON, 45), at(text, "Lee 555 0100", PHONE, 40)};
  EXPECT_EQ(show(text, _finalize(text, cands, {}, {})), (Strings{"PERSON:Ann Lee 555"}));
}

TEST(Finalize, LoserKeepsEveryGapBetweenWinnersAndEdgesDoNotTouch) {
  std::u32string text = u("Ann Lee 12 Oak Road 14 Elm Road Cyd Fox 16 Ash Road Eve Ray ok");
  std::vector<Cand> cands{at(text, "Ann Lee 12 Oak Road 14 Elm Road Cyd Fox 16 Ash Road Eve Ray", PERSON, 45),
                          at(text, "12 Oak Road", STREET_ADDRESS, 55), at(text, "14 Elm Road", STREET_ADDRESS, 55),
                          at(text, "16 Ash Road", STREET_ADDRESS, 55), at(text, "Oak Road 14", PHONE, 48)};
  // Winners side by side leave no part between them; the phone clashes with both streets and keeps nothing.
  EXPECT_EQ(show(text, _finalize(text, cands, {}, {})),
            (Strings{"PERSON:Ann Lee", "STREET_ADDRESS:12 Oak Road", "STREET_ADDRESS:14 Elm Road", "PERSON:Cyd Fox",
                     "STREET_ADDRESS:16 Ash Road", "PERSON:Eve Ray"}));
  // A blocked range that ends where a name starts, or starts where it ends, does not touch it.
  const size_t s = text.find(U"Cyd"), e = s + 7;
  std::vector<Range> blocked{{0, s}, {e, text.size()}};
  EXPECT_EQ(show(text, _finalize(text, {at(text, "Cyd Fox", PERSON, 45)}, blocked, {})), (Strings{"PERSON:Cyd Fox"}));
  blocked.push_back({s + 1, s + 2});
  EXPECT_EQ(show(text, _finalize(text, {at(text, "Cyd Fox", PERSON, 45)}, blocked, {})), Strings{});
}

TEST(Finalize, EqualPriorityLongerThenEarlierWins) {
  std::u32string text = u("Ann Lee Ann");
  EXPECT_EQ(show(text, _finalize(text, {at(text, "Lee Ann", PERSON, 45), at(text, "Ann Lee", PERSON, 45)}, {}, {})),
            (Strings{"PERSON:Ann Lee", "PERSON:Ann"}));
  text = u("Ann Lee Smith");
  EXPECT_EQ(show(text, _finalize(text, {at(text, "Ann", PERSON, 45), at(text, "Ann Lee Smith", PERSON, 45)}, {}, {})),
            (Strings{"PERSON:Ann Lee Smith"}));
}

TEST(Finalize, ScoresRoundedToFourPlaces) {
  std::u32string text = u("Ann Lee");
  auto spans = _finalize(text, {at(text, "Ann Lee", PERSON, 45, 0.123456)}, {}, {});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_DOUBLE_EQ(spans[0].score(), 0.1235);
}

TEST(JoinFragments, InitialsAndMerges) {
  struct Case {
    const char* text;
    std::vector<const char*> persons;
    Strings expect;
  } cases[] = {
      {"Signed K L Adeyemi today", {"Adeyemi"}, {"PERSON:K L Adeyemi"}},
      {"Met A Smith today", {"Smith"}, {"PERSON:Smith"}},
      {"Dr Smith M.D. called", {"Smith"}, {"PERSON:Smith"}},
      {"Ask Smith J. now", {"Smith"}, {"PERSON:Smith J."}},
      {"TOMAS V BERG", {"TOMAS", "BERG"}, {"PERSON:TOMAS V BERG"}},
      {"Ann R. Berg", {"Ann", "Berg"}, {"PERSON:Ann R. Berg"}},
      {"Mary J Berg", {"Mary"}, {"PERSON:Mary J Berg"}},
      {"Mary J Road", {"Mary"}, {"PERSON:Mary"}},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    std::vector<Cand> cands;
    for (const char* p : c.persons) cands.push_back(at(text, p, PERSON, 45));
    EXPECT_EQ(show(text, _finalize(text, cands, {}, {})), c.expect) << c.text;
  }
  std::u32string text = u("12 Larchmont Way, Apt 4");
  EXPECT_EQ(show(text, _finalize(text, {at(text, "12 Larchmont Way", STREET_ADDRESS, 55), at(text, "Apt 4", STREET_ADDRESS, 55)}, {}, {})),
            (Strings{"STREET_ADDRESS:12 Larchmont Way, Apt 4"}));
}

TEST(OrgProtected, LetterheadPhoneIsTheCompanys) {
  struct Case {
    const char* text;
    const char* phone;
    bool with_person;
    bool dropped;
  } cases[] = {
      {"Acme Trading Ltd\nTel: 020 7946 0000", "020 7946 0000", false, true},
      {"Acme Trading Ltd\nmy mobile: 020 7946 0000", "020 7946 0000", false, false},
      {"Acme Trading Ltd\nTel: 07700 900123", "07700 900123", false, false},  // a UK mobile is never the company's
      {"Ann Lee\nAcme Trading Ltd\nTel: 020 7946 0000", "020 7946 0000", true, false},
      {"Acme Ltd. We will call you when it is ready on 020 7946 0000", "020 7946 0000", false, false},
      {"Contact HR at hr@acme.co.uk or on 020 7946 0000 (switchboard).", "020 7946 0000", false, true},
      {"Tel: 020 7946 0000 [Reception]", "020 7946 0000", false, true},  // marked as the company's after the number
      {"Ring her on 020 7946 0018 (direct line).", "020 7946 0018", false, false},
      // A blank line parts the company line from the number; a single line break does not.
      {"Acme Trading Ltd\n\nTel: 020 7946 0000", "020 7946 0000", false, false},
      {"Acme Trading Ltd\n\n\nTel: 020 7946 0000", "020 7946 0000", false, false},
      {"Acme Ltd\n\nBeta Trading Ltd\nTel: 020 7946 0000", "020 7946 0000", false, true},
      {"\n\nAcme Trading Ltd\n \nTel: 020 7946 0000", "020 7946 0000", false, true},
      {"x\n\nAcme Trading Ltd\n\nTel: 020 7946 0000", "020 7946 0000", false, false},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    Cand phone = at(text, c.phone, PHONE, 48);
    std::vector<Cand> cands{phone};
    if (c.with_person) cands.push_back(at(text, "Ann Lee", PERSON, 45));
    auto spans = _finalize(text, cands, {}, {});
    bool phone_kept = std::any_of(spans.begin(), spans.end(), [](const Span& sp) { return sp.etype() == PHONE; });
    EXPECT_EQ(!phone_kept, c.dropped) << c.text;
  }
}

// An institution's or trade word that labels a record ("Hospital number",
// "University ID", "National Insurance number") opens no company line: the
// home address under it stays a person's, while the institution named as such
// still claims its own address.
TEST(OrgProtected, RecordLabelsOpenNoCompanyLine) {
  struct Case {
    const char* text;
    bool dropped;
  } cases[] = {
      {"Hospital number: QMC-K4471923\nAddress: 27 Lambley Lane, Nottingham NG14 5BG", false},
      {"University ID: 4471923\nAddress: 27 Lambley Lane, Nottingham NG14 5BG", false},
      {"Clinic no. 4471923\nAddress: 27 Lambley Lane, Nottingham NG14 5BG", false},
      {"Patient's hospital record 4471923\n27 Lambley Lane, Nottingham NG14 5BG", false},
      {"Queen's Medical Centre Hospital\n27 Lambley Lane, Nottingham NG14 5BG", true},
      {"University of Nottingham\n27 Lambley Lane, Nottingham NG14 5BG", true},
      // A trade word that labels a personal number is no company line either.
      {"National Insurance number: JT 48 27 91 C\nCurrent address: 27 Lambley Lane, Nottingham NG14 5BG", false},
      {"National Insurance no. JT 48 27 91 C\n27 Lambley Lane, Nottingham NG14 5BG", false},
      {"Westfield Medical records: 4471923\nAddress: 27 Lambley Lane, Nottingham NG14 5BG", false},
      {"Castle Insurance\n27 Lambley Lane, Nottingham NG14 5BG", true},
      {"Sherwood Medical\n27 Lambley Lane, Nottingham NG14 5BG", true},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    Cand zip = at(text, "NG14 5BG", ZIP, 48);
    EXPECT_EQ(_org_protected(text, zip), c.dropped) << c.text;
  }
}

// Candidates that start at one place share their window's company line: a
// test asked with the memo of the text's other candidates answers as one
// asked alone, whichever candidate filled the memo.
TEST(OrgProtected, SharedWindowAnswersAsAlone) {
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, std::string_view>> cands;  // (text, type), in the order asked
  } cases[] = {
      {"Acme Trading Ltd\n12 High Street\nLeeds LS1 4AB",
       {{"12 High Street", STREET_ADDRESS}, {"High Street", CITY}, {"Leeds", CITY}, {"LS1 4AB", ZIP}}},
      {"Dear Ann,\nI moved to 12 High Street\nLeeds LS1 4AB",
       {{"12 High Street", STREET_ADDRESS}, {"12 High", CITY}, {"Leeds", CITY}, {"Leeds LS1", ZIP}}},
      {"Harlow & Sons\nTel: 020 7946 0000\nAnn Lee\n020 7946 0000 ext 4",
       {{"020 7946 0000", PHONE}, {"020 7946", ZIP}, {"Ann Lee", CITY}}},
      // Windows from one start to different candidates hold different lines.
      {"12 Low Lane\nAcme Trading Ltd\n5 Mill Road",
       {{"12 Low Lane", STREET_ADDRESS}, {"12 Low", CITY}, {"5 Mill Road", STREET_ADDRESS}, {"5 Mill", CITY}}},
  };
  for (const auto& c : cases) {
    const std::u32string text = u(c.text);
    std::vector<Cand> cands;
    for (const auto& [what, etype] : c.cands) cands.push_back(at(text, what, etype, 48));
    std::vector<Range> persons{{text.find(U"Ann"), text.find(U"Ann") + 3}};
    for (bool reversed : {false, true}) {
      LetterheadMemo memo;
      for (size_t k = 0; k < cands.size(); ++k) {
        const Cand& cand = cands[reversed ? cands.size() - 1 - k : k];
        EXPECT_EQ(_org_protected(text, cand, persons, {}, &memo), _org_protected(text, cand, persons, {}))
            << c.text << " / " << cand.start << "-" << cand.end;
      }
    }
  }
}

// The office phrases before a number read as written: an optional blank may
// be missing ("helpline") and a blank in a class is white space only.
TEST(OrgProtected, OfficePhraseSpacing) {
  struct Case {
    const char* text;
    bool dropped;
  } cases[] = {
      {"Our helpline: 0113 496 0123", true},
      {"Our help line: 0113 496 0123", true},
      {"Our HELPLINE 0113 496 0123", true},
      {"Toll-free 0800 111 222", true},
      {"Toll free 0800 111 222", true},
      {"Toll+free 0800 111 222", false},
      {"Toll_free 0800 111 222", false},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    Cand phone = at(text, c.text + std::string_view(c.text).find('0'), PHONE, 48);
    EXPECT_EQ(_org_protected(text, phone), c.dropped) << c.text;
  }
}

// The word test before the company-line pattern may say yes too often, never
// too rarely: every mark, in any letter case and spacing, passes it.
TEST(OrgProtected, WordTestPassesEveryMark) {
  const char* marks[] = {"Acme Ltd", "ACME LIMITED", "Acme L.L.C.", "Acme S.A.", "Acme B.V.", "Harlow & Sons",
                         "Acme Credit  Union", "Leeds Building Society", "HM Revenue & Customs", "HMRC",
                         "Department of Health", "Departmental office", "Companies House", "Land Registry",
                         "Bank, N.A", "registered office", "Registered in England", "Head\tOffice", "HQ",
                         "our main branch", "their warehouse", "main number", "offices are at", "office address",
                         "Reception", "front desk", "Toll-free", "toll free", "customer support", "Helpline",
                         "help line", "hotline", "visit us", "e-mail us", "EMAIL US", "write to us", "remit to",
                         "remittance address", "corporate office", "company no", "VAT reg", "Green Valley Surgery"};
  for (const char* m : marks) EXPECT_TRUE(_org_end_words_in(from_utf8(std::string("Tel and fax, ") + m + " 12"))) << m;
  const char* plain[] = {"Name, Email, Phone, Card\nAnn Lee, x0@example.net, ",
                         "Please find attached the minutes of the meeting. Call ", "Her date of birth is 03/04/1987. "};
  for (const char* p : plain) EXPECT_FALSE(_org_end_words_in(u(p))) << p;
  EXPECT_TRUE(_org_end_words_in(u("Caf\u00e9 Lee, ")));  // text beyond ASCII is always tried
}

// The mark scan tries the pattern only at the words the word test finds: it
// must find what the pattern finds over the whole window, wherever a mark
// starts, ends or is cut off, and in text beyond ASCII.
TEST(OrgProtected, MarkScanFindsWhatThePatternFinds) {
  expect_scans_agree(_org_end_scans(),
                     {"Acme Ltd, 1 High St\nHarlow & Sons, Leeds\nAcme L.L.C. and Beta S.A. or Gamma B.V.",
                      "Inc.Acme Co-op and Co. Company_x Corp9 companies house Companies House",
                      "Department of the Treasury Office\nDepartmental Records, Departments",
                      "Bank, N.A\nHM Revenue and Customs\nHMRC, IRS, DWP\nGreen Valley Surgery",
                      "our new main branch; their warehouse at; offices are in\nhelp line, helpline, help  line",
                      "e-mail us: call us, TOLL-FREE, toll free, VAT reg, company no 5",
                      "ltd Ltd LTD lTd&Sons & Sons &&Sons\n  & Sons",
                      "Caf\u00e9 Lee Ltd, Stra\u00dfe 4, Registered in England, \u212aing & Sons",
                      "rporation of London; nc registered office"});
  // Seeded runs of opening words, second words and other words, where a
  // word that follows an opening one decides a mark.
  const char* words[] = {"head", "Office", "main", "branch", "line", "number", "Department", "departments",
                         "departmentally", "Ltd", "&", "Sons", "visit", "us", "toll", "free", "the", "new", "x",
                         "Registered", "in", "e", "mail", "front", "desk", "HMRC", "Company", "no"};
  const char* gaps[] = {" ", ", ", "\n", "-", "  ", "\t", ". "};
  std::mt19937 rng(28);
  std::vector<std::string> texts;
  for (int n = 0; n < 300; ++n) {
    std::string t;
    for (size_t len = 1 + rng() % 8; len > 0; --len) t += std::string(words[rng() % std::size(words)]) + gaps[rng() % std::size(gaps)];
    texts.push_back(t);
  }
  std::vector<const char*> views;
  for (const std::string& t : texts) views.push_back(t.c_str());
  expect_scans_agree(_org_end_scans(), views);
}

TEST(OrgContactLine, PhoneBesideSharedMailbox) {
  std::u32string text = u("Enquiries: info@acme.com · +44 20 7946 0000");
  Cand phone = at(text, "+44 20 7946 0000", PHONE, 48);
  EXPECT_TRUE(_org_contact_line(text, phone, {phone}));
  text = u("Enquiries: ann.lee@acme.com · +44 20 7946 0000");
  phone = at(text, "+44 20 7946 0000", PHONE, 48);
  EXPECT_FALSE(_org_contact_line(text, phone, {phone}));
  text = u("Call +44 20 7946 0000");
  phone = at(text, "+44 20 7946 0000", PHONE, 48);
  EXPECT_FALSE(_org_contact_line(text, phone, {phone}));  // no contact token on the line
}

TEST(RoleLocal, ListedMailboxesAndFreeMail) {
  EXPECT_TRUE(_role_local(U"payroll", U"acme.com"));
  EXPECT_TRUE(_role_local(U"Info", U"gmail.com"));
  EXPECT_TRUE(_role_local(U"no-reply"));
  EXPECT_FALSE(_role_local(U"j.smith", U"acme.com"));
  EXPECT_FALSE(_role_local(U"maria", U"acme.com"));
  EXPECT_FALSE(_role_local(U"sales.team", U"gmail.com"));
}

// "accounts.team" is a shared mailbox by its words' name scores. A joined
// local part such as "salesdesk" is not when its head is a listed surname
// ("Sales" is one): it is then replaced, the safe side.
TEST(RoleLocal, TeamMailboxesByWordVectors) {
  EXPECT_TRUE(_role_local(U"accounts.team", U"acme.com"));
  EXPECT_FALSE(_role_local(U"salesdesk", U"acme.com"));
}

}  // namespace
}  // namespace tw::detail
