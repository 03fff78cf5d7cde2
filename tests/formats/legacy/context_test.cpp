// The per-file context: what a text is read after, values found again in the
// whole file, exact-value fields, initials, identifiers and the spreading of a
// stand-in over formatting runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/text.h"
#include "formats/legacy/context.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

using legacy::Context;
using legacy::Item;
using legacy::Plan;

std::u32string applied_plan(Context& ctx, std::u32string_view text, std::u32string_view story) {
  std::u32string out(text);
  Plan p = ctx.plan(text, {}, std::nullopt, story);
  for (auto it = p.rbegin(); it != p.rend(); ++it) out.replace(it->start, it->end - it->start, it->replacement);
  return out;
}

class ContextTest : public ::testing::Test {
 protected:
  ContextTest()
      : engine({{U"Anna Berg", "PERSON"}, {U"anna berg", "PERSON"}, {U"Berg", "PERSON"}, {U"A1", "ID_NUMBER"}, {U"anna.berg@example.com", "EMAIL"}}),
        shared(engine) {}
  test::ListEngine engine;
  SharedEngine shared;
};

TEST_F(ContextTest, FormulaIsReadOnlyInsideItsLiterals) {
  Context ctx(shared);
  std::u32string f = U"=IF(A1=\"Anna Berg\",1,0)";
  Plan p = ctx.plan(f);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(f.substr(p[0].start, p[0].end - p[0].start), U"Anna Berg");
}

TEST_F(ContextTest, AValueFoundOnceIsReplacedWhereverItRecurs) {
  Context ctx(shared);
  ctx.set_dry(true);
  ctx.plan(U"Footer: Anna Berg");
  ctx.begin_real_pass();
  std::u32string body = U"Signed by ANNA BERG today.";
  Plan p = ctx.plan(body);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(body.substr(p[0].start, p[0].end - p[0].start), U"ANNA BERG");
  EXPECT_EQ(p[0].replacement, ctx.fake(U"ANNA BERG", "PERSON"));
  // A short value is not remembered: "Berg" alone stays where detection misses it.
  EXPECT_TRUE(ctx.plan(U"BERGEN").empty());
}

// Known values that begin alike: the longest one that ends where a word ends
// is found, never one cut inside a word or starting after a dot.
TEST(KnownValues, ValuesBeginningAlikeAreFoundWholeAtWordEnds) {
  test::ListEngine engine({{U"Anna Berg Lund", "PERSON"}, {U"Anna Berg", "PERSON"}});
  SharedEngine shared(engine);
  Context ctx(shared);
  ctx.set_dry(true);
  ctx.plan(U"Footer: Anna Berg");
  ctx.plan(U"Signed: Anna Berg Lund");
  ctx.begin_real_pass();
  struct Case {
    std::u32string text;
    std::vector<std::u32string> found;
  };
  for (const Case& c : std::vector<Case>{{U"ANNA BERG LUND came", {U"ANNA BERG LUND"}},
                                         {U"ANNA BERG LUNDQVIST came", {U"ANNA BERG"}},
                                         {U"ANNA BERGEN came", {}},
                                         {U"x.anna berg and anna berg", {U"anna berg"}}}) {
    std::vector<std::u32string> found;
    for (const Item& i : ctx.plan(c.text)) found.push_back(c.text.substr(i.start, i.end - i.start));
    EXPECT_EQ(found, c.found) << to_utf8(c.text);
  }
}

TEST_F(ContextTest, HomeFolderAccountsAreReplacedOutsideWebAddresses) {
  Context ctx(shared);
  struct Case {
    std::u32string text;
    bool replaced;
  };
  for (const Case& c : std::vector<Case>{{U"C:\\Users\\John Smith\\Desktop\\x.docx", true},
                                         {U"/home/jsmith/notes.txt", true},
                                         {U"C:\\Users\\Public\\x.docx", false},
                                         {U"C:\\Documents and Settings\\Default User\\x", false},
                                         {U"see https://host.example/users/jsmith/page", false}}) {
    std::u32string out = ctx.redact(c.text);
    EXPECT_EQ(out != c.text, c.replaced) << to_utf8(c.text) << " -> " << to_utf8(out);
  }
}

TEST_F(ContextTest, AuthorFields) {
  Context ctx(shared);
  EXPECT_EQ(ctx.author(U"admin"), U"admin");
  EXPECT_EQ(ctx.author(U"Acme Ltd"), U"Acme Ltd");
  EXPECT_NE(ctx.author(U"jsmith"), U"jsmith");
  EXPECT_NE(ctx.author(U"Anna Berg"), U"Anna Berg");
  EXPECT_EQ(ctx.author(U"Anna Berg"), ctx.fake(U"Anna Berg", "PERSON"));
}

TEST_F(ContextTest, InitialsFollowTheAuthorsStandIn) {
  Context ctx(shared);
  std::u32string stand_in = ctx.author(U"Anna Berg");
  std::u32string dotted, plain;
  for (auto w : blank_words(stand_in)) {
    dotted += std::u32string(1, w[0]) + U".";
    plain += w[0];
  }
  EXPECT_EQ(ctx.initials(U"A.B.", U"Anna Berg"), dotted);
  EXPECT_EQ(ctx.initials(U"AB", stand_in), plain);
  // Initials of nobody whose name was replaced stay.
  EXPECT_EQ(ctx.initials(U"X.Y."), U"X.Y.");
}

TEST_F(ContextTest, IdentifiersKeepTheirStyle) {
  Context ctx(shared);
  std::u32string slug = ctx.redact_slug(U"anna-berg-notes");
  EXPECT_EQ(slug.find(U"anna"), std::u32string::npos);
  EXPECT_EQ(slug.find(U' '), std::u32string::npos);
  EXPECT_EQ(to_lower(slug), slug);
  EXPECT_TRUE(slug.ends_with(U"-notes"));
  std::u32string camel = ctx.redact_slug(U"AnnaBerg");
  EXPECT_NE(camel, U"AnnaBerg");
  EXPECT_EQ(camel.find(U' '), std::u32string::npos);
}

TEST_F(ContextTest, HooksApplyOnlyWhenGiven) {
  legacy::Hooks hooks;
  hooks.propagate = [](std::u32string_view text, const Plan& items) {
    Plan out = items;
    size_t at = text.find(U"Anna");
    if (at != std::u32string_view::npos && items.empty()) out.push_back({at, at + 4, U"Zoe", "PERSON"});
    return out;
  };
  Context with(shared, {}, hooks), without(shared);
  EXPECT_EQ(with.redact(U"Anna wrote"), U"Zoe wrote");
  EXPECT_EQ(without.redact(U"Anna wrote"), U"Anna wrote");
}

// With the Office handler's rules, a greeting is cut off a found name and a
// name learned in one place of the file is found again, in part, where
// detection missed it; without them the readings keep what detection found.
TEST(OfficeRules, GreetingsAreCutAndNamesFoundAgainOnlyWithTheRules) {
  test::ListEngine engine({{U"Thanks Anna Berg", "PERSON"}, {U"Tomas Lindqvist", "PERSON"}});
  SharedEngine shared(engine);
  Context with(shared, {}, legacy::office_hooks()), without(shared);
  auto spans = [](std::u32string_view text, const Plan& p) {
    std::vector<std::u32string> out;
    for (const Item& i : p) out.emplace_back(text.substr(i.start, i.end - i.start));
    return out;
  };
  using Spans = std::vector<std::u32string>;
  for (Context* ctx : {&with, &without}) {
    ctx->set_dry(true);
    ctx->plan(U"Signed by Tomas Lindqvist");
    ctx->begin_real_pass();
  }
  std::u32string thanks = U"Thanks Anna Berg", later = U"Lindqvist agreed.", copy = U"Copy to Maria Lindqvist.";
  EXPECT_EQ(spans(thanks, with.plan(thanks)), Spans{U"Anna Berg"});
  EXPECT_EQ(spans(thanks, without.plan(thanks)), Spans{U"Thanks Anna Berg"});
  EXPECT_EQ(spans(later, with.plan(later)), Spans{U"Lindqvist"});
  EXPECT_EQ(spans(later, without.plan(later)), Spans{});
  // The given name before a surname found again goes with it.
  EXPECT_EQ(spans(copy, with.plan(copy)), Spans{U"Maria Lindqvist"});
}

// A surname learned in one place of the file is found again where detection
// missed it, but never inside a company's name (a legal form after it) or a
// company's address: one whose street the reading withdrew as the company's,
// or one written after a company's name, on its line or the line above.
TEST(OfficeRules, PropagatedNamesStayOutOfACompanysNameAndAddress) {
  test::ListEngine engine({{U"Tomas Mill", "PERSON"}, {U"Mill Lane", "PERSON"}});
  SharedEngine shared(engine);
  Context ctx(shared, {}, legacy::office_hooks());
  std::u32string signed_by = U"Signed by Tomas Mill", agreed = U"Mill agreed.", firm = U"Mill Ltd supplies the parts.",
                 found_street = U"Acme Ltd, 12 Mill Lane, Springfield, OR 97035",
                 street = U"Acme Ltd, 12 Mill Road, Springfield, OR 97035", block = U"12 Mill Road\nSpringfield, OR 97035";
  ctx.set_dry(true);
  for (const auto& t : {signed_by, agreed, firm, found_street, street}) ctx.plan(t);
  ctx.plan(block, {}, std::nullopt, U"Acme Ltd\n");
  ctx.begin_real_pass();
  std::u32string mill = ctx.fake(U"Mill", "PERSON");
  EXPECT_EQ(ctx.redact(agreed), mill + U" agreed.");
  EXPECT_EQ(ctx.redact(firm), firm);
  EXPECT_EQ(applied_plan(ctx, found_street, U""), found_street);
  EXPECT_EQ(applied_plan(ctx, street, U""), street);
  EXPECT_EQ(applied_plan(ctx, block, U"Acme Ltd\n"), block);
  // The same street after a person's name is the person's.
  EXPECT_EQ(applied_plan(ctx, block, U"Tomas Mill\n"), U"12 " + mill + U" Road\nSpringfield, OR 97035");
}

// A capitalised word alone before a found surname on its line joins the
// name, whatever else the word may mean; a word of the lead, title or
// not-a-given-name lists, a longer line or text after the name keeps the
// surname alone.
TEST(NameLine, AGivenNameAloneBeforeAFoundSurnameJoinsIt) {
  test::ListEngine engine({{U"Lindqvist", "PERSON"}});
  SharedEngine shared(engine);
  legacy::Hooks every_word;
  every_word.given_name = [](std::u32string_view) { return true; };
  struct Case {
    std::u32string text, name;  // the name replaced
  } cases[] = {
      {U"Will Lindqvist", U"Will Lindqvist"},
      {U"  Tomas\tLindqvist.", U"Tomas Lindqvist"},
      {U"Tomas Lindqvist;", U"Tomas Lindqvist"},
      {U"Minutes\n\u00c5sa Lindqvist:\nAgenda", U"\u00c5sa Lindqvist"},
      {U"Tomas Lindqvist, Manager", U"Lindqvist"},  // more after the name
      {U"Report by Tomas Lindqvist", U"Lindqvist"},  // more before it
      {U"tomas Lindqvist", U"Lindqvist"},            // not capitalised
      {U"TOMAS Lindqvist", U"Lindqvist"},
      {U"Dear Lindqvist", U"Lindqvist"},  // a lead word
      {U"Dr Lindqvist", U"Lindqvist"},    // a title
      {U"Manager Lindqvist", U"Lindqvist"},
      {U"Lindqvist", U"Lindqvist"},
  };
  for (const Case& c : cases) {
    Context ctx(shared, {}, every_word);
    Plan p = ctx.plan(c.text);
    ASSERT_EQ(p.size(), 1u) << to_utf8(c.text);
    std::u32string span = c.text.substr(p[0].start, p[0].end - p[0].start);
    for (auto& ch : span) ch = ch == U'\t' ? U' ' : ch;
    EXPECT_EQ(span, c.name) << to_utf8(c.text);
    EXPECT_EQ(p[0].replacement, ctx.fake(c.text.substr(p[0].start, p[0].end - p[0].start), "PERSON"));
  }
  // Not a given name, or no lexicon at all (it fails): the surname alone.
  legacy::Hooks none, failing;
  none.given_name = [](std::u32string_view) { return false; };
  failing.given_name = [](std::u32string_view) -> bool { throw std::runtime_error("no lexicon"); };
  for (const legacy::Hooks& h : {none, failing}) {
    Context ctx(shared, {}, h);
    Plan p = ctx.plan(U"Will Lindqvist");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].start, 5u);
  }
}

// Address lines read as the Office handler reads them: a company's street
// written on one line after its name stays, also behind the lines before
// it; a person's street line detection missed above a found town is
// replaced whole.
TEST(AddressLines, CompanyStreetsStayPersonalStreetLinesGo) {
  test::ListEngine engine({{U"Anna Berg", "PERSON"}, {U"Mill Lane", "PERSON"}, {U"Marlow Ridge", "CITY"}});
  SharedEngine shared(engine);
  Context ctx(shared);
  std::u32string inline_company = U"Acme Ltd, 12 Mill Lane, Springfield, OR 97035";
  for (std::u32string_view story : {U"", U"Our supplier\n"}) {
    std::u32string out = applied_plan(ctx, inline_company, story);
    EXPECT_NE(out.find(U"12 Mill Lane"), std::u32string::npos) << to_utf8(story);
  }
  // The same street after a person is the person's.
  EXPECT_EQ(ctx.redact(U"Anna Berg, 12 Mill Lane").find(U"Mill Lane"), std::u32string::npos);

  std::u32string home = U"Anna Berg\n44 Harbour View\nMarlow Ridge, OR 97035";
  for (std::u32string_view story : {U"", U"Private and confidential\n"}) {
    Plan p = ctx.plan(home, {}, std::nullopt, story);
    auto street = std::find_if(p.begin(), p.end(), [](const Item& i) { return i.etype == "STREET_ADDRESS"; });
    ASSERT_NE(street, p.end()) << to_utf8(story);
    EXPECT_EQ(home.substr(street->start, street->end - street->start), U"44 Harbour View");
    EXPECT_EQ(street->replacement, ctx.fake(U"44 Harbour View", "STREET_ADDRESS"));
  }
  // Behind a cell's label too.
  Plan p = ctx.plan(home, U"Address: ");
  EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](const Item& i) { return i.etype == "STREET_ADDRESS"; }));
}

// An engine that counts the texts detection is asked to read.
class CountingEngine : public test::ListEngine {
 public:
  using ListEngine::ListEngine;
  std::vector<Span> detected(std::u32string_view text) override {
    ++reads;
    return ListEngine::detected(text);
  }
  std::atomic<long> reads = 0;
};

// A sheet's worth of readings asked for ahead gives, pass by pass, the very
// plans and known values of the same readings planned one by one, with far
// fewer reads of detection. The cases take every road of a reading: a
// prefix with a find across it (read alone), a prefix holding a name (its
// fallback read), a story, a formula, a text of several lines, no letters.
TEST(PlanAhead, ReadingsPlannedAheadAreTheReadingsPlannedOneByOne) {
  std::vector<std::pair<std::u32string, std::string>> values = {{U"Anna Berg", "PERSON"}, {U"Tomas Lindqvist", "PERSON"}};
  for (int i = 0; i < 40; ++i) values.push_back({from_utf8("staff" + std::to_string(i) + "@example.org"), "EMAIL"});
  std::vector<Context::Ask> asks;
  for (int r = 0; r < 2000; ++r) {
    std::u32string name = r % 2 ? U"Anna Berg" : U"Tomas Lindqvist";
    std::u32string mail = from_utf8("staff" + std::to_string(r % 40) + "@example.org");
    asks.push_back({name + U" " + from_utf8(std::to_string(r)), U"Name: ", std::nullopt, U""});
    asks.push_back({mail, name + U", E-mail: ", U"E-mail: ", U""});
    asks.push_back({U"Berg, row " + from_utf8(std::to_string(r)) + U" " + mail, U"Note: Anna ", U"Note: ", U""});
    asks.push_back({U"Logistics", U"", std::nullopt, U""});
  }
  asks.push_back({U"called Tomas Lindqvist", U"", std::nullopt, U"Anna Berg\nwrote\n"});
  asks.push_back({U"=IF(A1=\"Anna Berg\";1;0)", U"", std::nullopt, U""});
  asks.push_back({U"Anna\nBerg staff3@example.org", U"Who: ", std::nullopt, U""});
  asks.push_back({U"-- 12 --", U"Total: ", std::nullopt, U""});
  struct Reading {
    std::vector<Plan> plans;
    std::vector<std::pair<std::u32string, std::string>> known;
    long reads;
  };
  auto read_all = [&](bool ahead) {
    CountingEngine engine(values);
    SharedEngine shared(engine);
    Context ctx(shared);
    Reading out;
    for (bool dry : {true, false}) {
      if (dry) ctx.set_dry(true);
      else ctx.begin_real_pass();
      if (ahead) ctx.plan_ahead(asks);
      for (const Context::Ask& a : asks) out.plans.push_back(ctx.plan(a.text, a.prefix, a.fallback, a.story));
    }
    out.known = ctx.known_values();
    out.reads = engine.reads;
    return out;
  };
  Reading alone = read_all(false), ahead = read_all(true);
  ASSERT_EQ(ahead.plans.size(), alone.plans.size());
  for (size_t i = 0; i < alone.plans.size(); ++i)
    EXPECT_EQ(ahead.plans[i], alone.plans[i]) << to_utf8(asks[i % asks.size()].text);
  EXPECT_EQ(ahead.known, alone.known);
  EXPECT_LT(ahead.reads * 10, alone.reads) << ahead.reads << " against " << alone.reads;
  // The e-mail after a name was read after its fallback, the note across
  // its prefix alone: both find their e-mail.
  for (size_t i : {1, 2}) EXPECT_EQ(alone.plans[i].size(), 1u) << i;
}

TEST(PlanRuns, StandInFollowsTheRuns) {
  // "Anna" bold (run 1), " Berg" plain (run 2).
  std::u32string text = U"Anna Berg";
  std::vector<size_t> runs = {1, 1, 1, 1, 2, 2, 2, 2, 2};
  std::vector<bool> fixed(9, false);
  auto [fresh, drop] = legacy::plan_runs(text, runs, fixed, {{0, 9, U"Lise Holm", "PERSON"}});
  EXPECT_EQ(fresh[0], U"Lise");
  EXPECT_EQ(fresh[4], U" Holm");
  EXPECT_EQ(fresh[1], U"");
  EXPECT_TRUE(drop.empty());
  // A replacement lying on one run of fixed characters: all on its first.
  std::vector<bool> all_fixed(9, true);
  auto [f2, d2] = legacy::plan_runs(text, std::vector<size_t>(9, 1), all_fixed, {{0, 9, U"Lise Holm", "PERSON"}});
  EXPECT_EQ(f2[0], U"Lise Holm");
  EXPECT_EQ(d2.count(0), 0u);
  EXPECT_EQ(d2.size(), 8u);
}

TEST(Story, HoldsAtMostThreeLinesBeforeTheParagraph) {
  legacy::Story story;
  EXPECT_EQ(story.next(1, U"one"), U"");
  story.next(1, U"two");
  story.next(1, U"three");
  EXPECT_EQ(story.next(1, U"four"), U"one\ntwo\nthree\n");
  EXPECT_EQ(story.next(2, U"other story"), U"");
  EXPECT_EQ(story.next(1, std::u32string(400, U'x')), U"two\nthree\nfour\n");
  // The long line does not fit the window: nothing before it is taken.
  EXPECT_EQ(story.next(1, U"next"), U"");
}

}  // namespace
}  // namespace tw
