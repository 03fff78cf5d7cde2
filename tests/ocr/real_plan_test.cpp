// The cover plan on pictures the built-in recogniser reads, with detection
// alone as the engine: a letter with a letterhead and a signature, a receipt,
// and the rendered office papers (letter, tenancy form, statement, cheque,
// licence, signatures, passport page) with their tables of texts that must be
// covered and texts that must stay readable.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "detect/detect.h"
#include "ocr/codecs.h"
#include "ocr/plan.h"
#include "ocr/reader.h"
#include "scripted.h"

namespace tw::ocr {
namespace {

class DetectOnly : public testing::TableEngine {
 public:
  std::vector<Span> spans(std::u32string_view text) override { return detect(text); }
};

struct Planned {
  std::vector<Line> lines;
  CoverPlan plan;
  // Whether any character of `text`, where the reading shows it, lies under a cover.
  bool touched(std::u32string_view text) const {
    for (size_t i = 0; i < lines.size(); ++i)
      for (size_t at = lines[i].text.find(text); at != std::u32string::npos; at = lines[i].text.find(text, at + 1))
        for (const auto& c : plan.cover)
          if (c.line == i && c.start < at + text.size() && c.end > at) return true;
    return false;
  }
  bool read(std::u32string_view text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.text.find(text) != std::u32string::npos; });
  }
};

Planned plan_picture(const std::string& name, const std::string& dir = TW_OCR_TEST_DATA) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  Planned out;
  out.lines = read_upright(decode_picture(bytes).picture).lines;
  DetectOnly engine;
  out.plan = plan(out.lines, engine);
  return out;
}

// A company named in a sentence paragraphs above does not claim the account
// number of a later paragraph: rows set apart read as separate blocks.
TEST(RealPlan, ACompanyParagraphsAboveClaimsNoLaterAccountNumber) {
  const std::vector<Line> lines = {
      testing::at(U"We work with Acme Ltd on this.", 10, 100, 300),
      testing::at(U"Rent: payable to the account 45128866.", 10, 160, 380),
  };
  DetectOnly engine;
  const Planned p{lines, plan(lines, engine)};
  EXPECT_TRUE(p.touched(U"45128866"));
  EXPECT_FALSE(p.touched(U"Acme"));
}

TEST(RealPlan, LetterCoversTheSignerAndKeepsTheLetterhead) {
  const Planned p = plan_picture("letter.png");
  for (std::u32string_view cover : {U"Whitcombe", U"Quill"}) {
    ASSERT_TRUE(p.read(cover)) << to_utf8(cover);
    EXPECT_TRUE(p.touched(cover)) << to_utf8(cover);
  }
  // The firm bears a surname: that word is covered as the owner's name, the
  // trade word, the legal form and the firm's street stay.
  for (std::u32string_view keep : {U"Roofing", U"Harbour", U"Office Manager", U"Thank you"}) {
    if (!p.read(keep)) continue;  // a misreading leaves nothing to check
    EXPECT_FALSE(p.touched(keep)) << to_utf8(keep);
  }
}

TEST(RealPlan, ReceiptKeepsTheShopNameAndItsAmounts) {
  const Planned p = plan_picture("receipt.png");
  // The shop's street under its name is the shop's, not a person's.
  for (std::u32string_view keep : {U"CORNER GROCERY", U"221 Mill Road", U"Receipt", U"TOTAL", U"16.43", U"Card ending"}) {
    if (!p.read(keep)) continue;
    EXPECT_FALSE(p.touched(keep)) << to_utf8(keep);
  }
}


// Where a text stands in a reading: (line, start, end).
struct Place {
  size_t line, start, end;
};

// The places of `text`: every exact occurrence; without one, the closest
// stretch of a line that differs in at most a fifth of its characters (a
// misread letter or two), compared in lower case.
std::vector<Place> locate(const std::vector<Line>& lines, std::u32string_view text) {
  std::vector<Place> out;
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t at = lines[i].text.find(text); at != std::u32string::npos; at = lines[i].text.find(text, at + 1))
      out.push_back({i, at, at + text.size()});
  if (!out.empty()) return out;
  const std::u32string want = to_lower(text);
  size_t best = want.size() / 5 + 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u32string got = to_lower(lines[i].text);
    // Edit distance of `want` against any stretch of `got`, with where that stretch starts.
    std::vector<size_t> prev(got.size() + 1, 0), cur(got.size() + 1), from(got.size() + 1), from_prev(got.size() + 1);
    for (size_t j = 0; j <= got.size(); ++j) from_prev[j] = j;
    for (size_t a = 1; a <= want.size(); ++a) {
      cur[0] = a;
      from[0] = 0;
      for (size_t j = 1; j <= got.size(); ++j) {
        const size_t sub = prev[j - 1] + (want[a - 1] == got[j - 1] ? 0 : 1), del = prev[j] + 1, ins = cur[j - 1] + 1;
        cur[j] = std::min({sub, del, ins});
        from[j] = cur[j] == sub ? from_prev[j - 1] : cur[j] == del ? from_prev[j] : from[j - 1];
      }
      std::swap(prev, cur);
      std::swap(from_prev, from);
    }
    for (size_t j = 1; j <= got.size(); ++j)
      if (prev[j] < best) {
        best = prev[j];
        out.assign(1, Place{i, from_prev[j], j});
      }
  }
  return out;
}

// Whether every non-blank character of the place lies under a cover.
bool hidden(const Planned& p, const Place& at) {
  const auto& t = p.lines[at.line].text;
  for (size_t k = at.start; k < at.end; ++k) {
    if (is_space(t[k])) continue;
    const bool under = std::any_of(p.plan.cover.begin(), p.plan.cover.end(), [&](const CoverEntry& c) {
      return c.line == at.line && c.start <= k && k < c.end;
    });
    if (!under) return false;
  }
  return true;
}

bool touched(const Planned& p, const Place& at) {
  return std::any_of(p.plan.cover.begin(), p.plan.cover.end(), [&](const CoverEntry& c) {
    return c.line == at.line && c.start < at.end && c.end > at.start;
  });
}

nlohmann::json paper_table(const std::string& name) {
  std::ifstream in(std::string(TW_OCR_RENDERED) + "/pictures.json");
  for (const auto& entry : nlohmann::json::parse(in))
    if (entry["picture"] == name + ".png") return entry;
  return {};
}

class RenderedPaper : public ::testing::TestWithParam<const char*> {};

// Every planted personal value is covered where the recogniser read it, and
// nothing of the firm's own data or the form's wording is. A line per value
// ("kind covered|missed|unread text") gives the figures.
TEST_P(RenderedPaper, PersonalValuesAreCoveredAndTheFirmsDataStays) {
  const std::string name = GetParam();
  const nlohmann::json table = paper_table(name);
  ASSERT_FALSE(table.empty()) << name;
  const Planned p = plan_picture(name + ".png", TW_OCR_RENDERED);
  for (const auto& value : table["cover"]) {
    const std::string text = value["text"], kind = value["kind"];
    const auto places = locate(p.lines, from_utf8(text));
    const bool all = !places.empty() &&
                     std::all_of(places.begin(), places.end(), [&](const Place& at) { return hidden(p, at); });
    std::cout << "[figure] " << name << " " << kind << " " << (places.empty() ? "unread" : all ? "covered" : "missed")
              << " " << text << "\n";
    EXPECT_FALSE(places.empty()) << name << ": not read: " << text;
    EXPECT_TRUE(all) << name << ": not covered: " << text;
  }
  for (const std::string text : table["keep"]) {
    for (const Place& at : locate(p.lines, from_utf8(text)))
      EXPECT_FALSE(touched(p, at)) << name << ": covered: " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Papers, RenderedPaper,
                         ::testing::Values("letter", "tenancy", "statement", "cheque", "licence", "signatures",
                                           "passport"));

}  // namespace
}  // namespace tw::ocr
