// Plain text end to end with a fake engine: links keep their escaping, big
// templated logs are sampled, aligned tables keep their columns, and the
// bytes of a file change only inside the replaced values.
#include <gtest/gtest.h>

#include "formats/text/codecs.h"
#include "formats/text/plain.h"
#include "formats/text/entry.h"
#include "formats/text/sniff.h"
#include "tests/formats/text/fake_engine.h"

namespace tw {
namespace {

struct FakeEngine {
  std::vector<std::pair<std::u32string, std::u32string>> pairs;  // value, stand-in
  size_t chars_planned = 0;
  FieldEngine get() {
    return {[this](std::u32string_view t) {
              chars_planned += t.size();
              std::vector<Edit> out;
              for (const auto& [v, s] : pairs)
                for (size_t p = t.find(v); p != std::u32string_view::npos; p = t.find(v, p + 1))
                  out.push_back({p, p + v.size(), s, "PERSON"});
              std::sort(out.begin(), out.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
              return out;
            },
            {}};
  }
};

TEST(RedactPlain, StandInsInsideLinksAreEscapedAsTheLinkWas) {
  FakeEngine fake{{{U"John Smith", U"Anna Berg"}, {U"René Dupont", U"Zoé Martin"}}};
  struct Row {
    std::u32string in, out;
  };
  const Row ROWS[] = {
      {U"[CV](files/John%20Smith.pdf)", U"[CV](files/Anna%20Berg.pdf)"},
      {U"see https://x.org/find?q=John+Smith&p=1 now", U"see https://x.org/find?q=Anna+Berg&p=1 now"},
      {U"[a](docs/Ren%C3%A9%20Dupont.txt)", U"[a](docs/Zo%C3%A9%20Martin.txt)"},
      {U"[a](<docs/René Dupont.txt>)", U"[a](<docs/Zoé Martin.txt>)"},
      {U"Dear John Smith, hello", U"Dear Anna Berg, hello"},
  };
  for (const Row& r : ROWS) EXPECT_EQ(redact_plain(r.in, fake.get(), nullptr), r.out);
}

TEST(RedactPlain, PassesAfterDetectionRunAsOnEveryOtherText) {
  // Detection reads a log's key into the address after it and finds the name
  // only once; the key stays, and the name known from the first line is
  // replaced where detection missed it.
  testing::TypedFake fake;
  fake.finds = {{U"email=jane.roe@mail.example", "EMAIL"}, {U"Jane Roe", "PERSON"}};
  fake.max_hits = 2;
  FileStats stats;
  EXPECT_EQ(redact_plain(U"user=42 email=jane.roe@mail.example\nJane Roe called.\nLater _Jane Roe_ approved.\n",
                         fake.get(), &stats),
            U"user=42 email=Vjane.roe@mail.example\nMia Kent called.\nLater _Mia Kent_ approved.\n");
  EXPECT_EQ(stats.by_type_of("EMAIL"), 1);
  EXPECT_EQ(stats.by_type_of("PERSON"), 2);
}

TEST(LinkSplit, BareAddressLeavesTheFullStopOutside) {
  std::u32string t = U"Write to mailto:jo@x.org. Or see (https://x.org/a_(b)).";
  auto links = detail::_link_split(t);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(t.substr(links[0].start, links[0].end - links[0].start), U"mailto:jo@x.org");
  EXPECT_EQ(t.substr(links[1].start, links[1].end - links[1].start), U"https://x.org/a_(b)");
  auto wiki = detail::_link_split(U"see [[Notes/John Smith|John]]");
  ASSERT_EQ(wiki.size(), 1u);
  EXPECT_EQ(wiki[0].kind, "wiki");
}

TEST(RedactPlain, BigTemplatedLogIsDetectedBySamples) {
  std::u32string log;
  for (int i = 0; log.size() < 250000; ++i) {
    std::string n = std::to_string(100000 + i);
    log += U"2024-01-01 12:00:00 job " + std::u32string(n.begin(), n.end()) + U" finished ok\n";
  }
  log += U"contact: John Smith\n";
  FakeEngine fake{{{U"John Smith", U"Anna Berg"}}};
  FileStats stats;
  std::u32string out = redact_plain(log, fake.get(), &stats);
  EXPECT_LT(fake.chars_planned, log.size() / 10);
  EXPECT_EQ(out.substr(out.size() - 19), U"contact: Anna Berg\n");
  EXPECT_EQ(out.substr(0, out.size() - 19), log.substr(0, log.size() - 20));
}

TEST(RedactPlain, BigTextComesBackWholeWithCharactersOfEveryWidth) {
  // Several rendering windows of lines; characters that pack to one to four
  // bytes, a stray-byte marker and a lone surrogate must all come back.
  std::u32string tail = U" \u00e9 \u20ac \U0001F600 \uF781 ";
  tail += static_cast<char32_t>(0xD800);
  std::u32string text, want;
  for (int i = 0; text.size() < 2'300'000; ++i) {
    std::string n = std::to_string(i);
    std::u32string row = U"row " + std::u32string(n.begin(), n.end()) + U" ";
    bool named = i % 3 != 0;
    text += row + (named ? U"John Smith" : U"nobody") + tail + U"\n";
    want += row + (named ? U"Anna Berg" : U"nobody") + tail + U"\n";
  }
  FakeEngine fake{{{U"John Smith", U"Anna Berg"}}};
  EXPECT_EQ(redact_plain(text, fake.get(), nullptr), want);
}

TEST(RedactPlain, TextsHeldWholeAndReadInWindowsAgree) {
  // A text under one rendering window is held as fields from detection to
  // rendering; twice that text is read in windows. Both roads give the same
  // lines and count the same replacements.
  const char32_t* words[] = {U"today", U"at the office", U"about the lease", U"twice", U"in York"};
  std::u32string once;
  for (int i = 0; once.size() < 600'000; ++i) {
    std::string n = std::to_string(i);
    once += U"row " + std::u32string(n.begin(), n.end()) + (i % 4 ? U" John Smith met " : U" nobody met ") +
            words[i % 5] + U"\n";
  }
  FakeEngine fake{{{U"John Smith", U"Anna Berg"}}};
  FileStats held, windowed;
  std::u32string out_once = redact_plain(once, fake.get(), &held);
  std::u32string out_twice = redact_plain(once + once, fake.get(), &windowed);
  EXPECT_NE(out_once.find(U"row 1 Anna Berg met at the office\n"), std::u32string::npos);
  EXPECT_TRUE(out_twice == out_once + out_once);
  EXPECT_GT(held.by_type_of("PERSON"), 0);
  EXPECT_EQ(windowed.by_type_of("PERSON"), 2 * held.by_type_of("PERSON"));
}

TEST(RedactPlain, AlignedRegisterKeepsItsColumns) {
  struct Case {
    const char32_t* text;
    const char32_t* want;
  };
  const Case cases[] = {
      {U"Name          Phone       City\n"
       U"John Smith    555-1234    Oslo\n"
       U"Mia Li        555-9876    Bergen\n"
       U"Per Hansen    555-0000    Bodo\n",
       U"Name          Phone       City\n"
       U"Alexandra Winterbottom  555-1234  Oslo\n"
       U"Jo Ek         555-9876    Bergen\n"
       U"Per Hansen    555-0000    Bodo\n"},
      // A one-person form: a header over one row.
      {U"Last name    First name    Department\n"
       U"HALVIK       INGRID        Finance\n",
       U"Last name    First name    Department\n"
       U"BOULINEAU    LENNA         Finance\n"},
  };
  for (const Case& c : cases) {
    FakeEngine fake{{{U"John Smith", U"Alexandra Winterbottom"},
                     {U"Mia Li", U"Jo Ek"},
                     {U"HALVIK", U"BOULINEAU"},
                     {U"INGRID", U"LENNA"}}};
    EXPECT_EQ(to_utf8(redact_plain(c.text, fake.get(), nullptr)), to_utf8(c.want));
  }
}

TEST(RedactPlain, FileBytesChangeOnlyInsideReplacedValues) {
  FakeEngine fake{{{U"Jürgen Müller", U"Łukasz Nowak"}}};
  std::string before = encode_codec(U"Sehr geehrte Damen und Herren,\r\nich grüße Sie.\r\n", "cp1252").value();
  std::string after = encode_codec(U"\r\nMit freundlichen Grüßen\r\n", "cp1252").value();
  std::string raw = before + encode_codec(U"Jürgen Müller", "cp1252").value() + after;
  FileStats stats;
  std::string out = redact_text_bytes(raw, ".txt", fake.get(), &stats);
  EXPECT_EQ(out, before + "Lukasz Nowak" + after);
  EXPECT_EQ(stats.replacements, 1);
  FakeEngine none;
  EXPECT_EQ(redact_text_bytes(raw, ".txt", none.get(), &stats), raw);
}

}  // namespace
}  // namespace tw
