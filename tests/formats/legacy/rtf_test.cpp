// RTF in place: only the bytes of replaced values change, escapes and code
// pages are read as the file means them, payloads are checked or removed,
// and damaged input fails clearly.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/errors.h"
#include "core/text.h"
#include "formats/legacy/rtf.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

using legacy::Context;
using test::hex;
namespace fs = std::filesystem;

class RtfTest : public ::testing::Test {
 protected:
  RtfTest()
      : engine({{U"Anna Berg", "PERSON"}, {U"\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", "PERSON"},
                {U"\u7530\u4e2d", "PERSON"}, {U"\u00c5nna Berg", "PERSON"}}),
        shared(engine) {}
  // Both passes, as the handler runs them.
  std::string redact(const std::string& in) {
    ctx = std::make_unique<Context>(shared);
    ctx->set_dry(true);
    legacy::rtf_redact(in, *ctx);
    ctx->begin_real_pass();
    return legacy::rtf_redact(in, *ctx);
  }
  test::ListEngine engine;
  SharedEngine shared;
  std::unique_ptr<Context> ctx;
};

TEST(RtfTokens, JoiningTokensGivesTheSourceBack) {
  std::string src = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\r\n\\f0\\'e9t\\u-3913?\\~x{\\pict\\bin5 ab}}}c\\";
  std::string back;
  for (const auto& t : legacy::rtf_tokenize(src)) back += src.substr(t.start, t.size);
  EXPECT_EQ(back, src);
  // A \bin longer than the input is cut at its end.
  std::string huge = "{\\rtf1{\\pict\\bin999999999 xyz}}";
  auto toks = legacy::rtf_tokenize(huge);
  EXPECT_EQ(toks.back().start + toks.back().size, huge.size());
}

// Whole tokens given new bytes are joined as a redacted copy: untouched
// bytes stay, an emptied token is left out, and a blank goes only where an
// edited neighbour would run into a control word.
TEST(RtfTokens, RejoiningReplacesWholeTokensAndKeepsControlWordsApart) {
  struct Case {
    std::string src;
    std::vector<std::pair<std::string, std::string>> replaced;  // a token's raw bytes, its new bytes
    std::string want;
  } cases[] = {
      {"{\\rtf1\\b Anna\\b0 Berg\\par}", {}, "{\\rtf1\\b Anna\\b0 Berg\\par}"},
      {"{\\rtf1\\b Anna\\b0 Berg\\par}", {{"Anna", "Kara"}}, "{\\rtf1\\b Kara\\b0 Berg\\par}"},
      {"{\\rtf1\\b Anna\\b0 Berg\\par}", {{"Berg", "2nd"}}, "{\\rtf1\\b Anna\\b0 2nd\\par}"},
      // The emptied escape leaves "Berg" after "\b0": it would read as "\b0Berg".
      {"{\\rtf1\\b0\\'e9Berg}", {{"\\'e9", ""}}, "{\\rtf1\\b0 Berg}"},
      {"{\\rtf1\\b0\\'e9Berg}", {{"\\'e9", "x"}}, "{\\rtf1\\b0 xBerg}"},
      // Unchanged neighbours are never touched.
      {"{\\rtf1\\b0\\'e9Berg}", {{"}", "}"}}, "{\\rtf1\\b0\\'e9Berg}"},
  };
  for (const Case& c : cases) {
    auto toks = legacy::rtf_tokenize(c.src);
    std::vector<std::pair<size_t, std::string>> replaced;
    for (const auto& [raw, bytes] : c.replaced) {
      size_t i = 0;
      while (i < toks.size() && c.src.substr(toks[i].start, toks[i].size) != raw) ++i;
      ASSERT_LT(i, toks.size()) << raw;
      replaced.emplace_back(i, bytes);
    }
    EXPECT_EQ(legacy::rtf_rejoin(c.src, toks, replaced), c.want) << c.src;
  }
}

// Edits may come in any order; of two for one token the later holds.
TEST(RtfTokens, RejoiningTakesEditsInAnyOrderAndTheLaterOfTwoForOneToken) {
  std::string src = "{\\rtf1\\b Anna\\b0 Berg\\par}";
  auto toks = legacy::rtf_tokenize(src);
  auto at = [&](std::string_view raw) {
    size_t i = 0;
    while (i < toks.size() && src.substr(toks[i].start, toks[i].size) != raw) ++i;
    return i;
  };
  std::string want = "{\\rtf1\\b Kara\\b0 Lund\\par}";
  EXPECT_EQ(legacy::rtf_rejoin(src, toks, {{at("Anna"), "Kara"}, {at("Berg"), "Lund"}}), want);
  EXPECT_EQ(legacy::rtf_rejoin(src, toks, {{at("Berg"), "Lund"}, {at("Anna"), "Kara"}}), want);
  EXPECT_EQ(legacy::rtf_rejoin(src, toks, {{at("Berg"), "Lund"}, {at("Anna"), "Eva"}, {at("Anna"), "Kara"}}), want);
  EXPECT_EQ(legacy::rtf_rejoin(src, toks, {{at("Anna"), "Eva"}, {at("Berg"), "Lund"}, {at("Anna"), "Kara"}}), want);
}

// The join writes the untouched stretches between edited tokens in one
// piece: on real files, with edits of every shape and spacing, it must give
// what joining token by token gives (a blank only where an edited token or
// one removed would run into the control word before it).
TEST(RtfTokens, RejoiningInStretchesMatchesJoiningTokenByToken) {
  auto one_by_one = [](std::string_view src, const std::vector<legacy::Token>& toks,
                       const std::map<size_t, std::string>& edits) {
    std::string out;
    bool touched = false;
    for (size_t i = 0; i < toks.size(); ++i) {
      auto it = edits.find(i);
      bool edited = it != edits.end();
      std::string next = edited ? it->second : std::string(src.substr(toks[i].start, toks[i].size));
      if (next.empty()) {
        touched = touched || edited;
        continue;
      }
      if ((touched || edited) && legacy::rtf_swallows(out, next[0])) out += ' ';
      out += next;
      touched = edited;
    }
    return out;
  };
  std::vector<std::string> sources = {
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\r\n\\f0\\'e9t\\u-3913?\\~x{\\pict\\bin5 ab}}}c\\",
      "{\\rtf1\\b0\\'e9Berg\\b1 2\\par\\uc0\\u197nna}",
      test::read_file(fs::path(LEGACY_FIXTURES) / "letter.rtf"),
      test::read_file(fs::path(LEGACY_FIXTURES) / "plain.rtf"),
  };
  // New bytes that may or may not be run into by a control word before them.
  const std::vector<std::string> fills = {"", "x", "1", " ", "-", "}", "Kara Lund", "\\u233?"};
  for (const std::string& src : sources) {
    auto toks = legacy::rtf_tokenize(src);
    for (size_t every : {1u, 2u, 3u, 7u}) {
      for (size_t f = 0; f < fills.size(); ++f) {
        std::map<size_t, std::string> edits;
        std::vector<std::pair<size_t, std::string>> replaced;
        for (size_t i = f % every; i < toks.size(); i += every) {
          const std::string& fill = fills[(f + i) % fills.size()];
          edits[i] = fill;
          replaced.emplace_back(i, fill);
        }
        EXPECT_EQ(legacy::rtf_rejoin(src, toks, replaced), one_by_one(src, toks, edits))
            << "every " << every << ", fills from " << f << ", " << src.substr(0, 40);
      }
    }
    // Only the first or only the last token edited.
    for (size_t i : {size_t{0}, toks.size() - 1}) {
      std::map<size_t, std::string> edits{{i, ""}};
      EXPECT_EQ(legacy::rtf_rejoin(src, toks, {{i, ""}}), one_by_one(src, toks, edits)) << i;
    }
  }
}

TEST(RtfTokens, EncodeAndSwallow) {
  EXPECT_EQ(legacy::rtf_encode(U"a{b}\\\t\u00e9\U0001F600", 1), "a\\{b\\}\\\\\\tab \\u233?\\u-10179?\\u-8704?");
  EXPECT_EQ(legacy::rtf_encode(U"\u00e9", 0), "\\u233 ");
  EXPECT_TRUE(legacy::rtf_swallows("x\\uc0", 'L'));
  EXPECT_TRUE(legacy::rtf_swallows("\\b", '1'));
  EXPECT_FALSE(legacy::rtf_swallows("\\\\b", 'L'));  // an escaped backslash, then text
  EXPECT_FALSE(legacy::rtf_swallows("\\b ", 'L'));
  EXPECT_FALSE(legacy::rtf_swallows("\\b", ','));
}

TEST_F(RtfTest, NothingToReplaceKeepsEveryByte) {
  std::string src = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\r\n\\pard Hello \\'e9t\\'e9\\u8364?\\par\r\n}";
  EXPECT_EQ(redact(src), src);
}

TEST_F(RtfTest, ReplacedValuesChangeOnlyTheirOwnBytes) {
  struct Case {
    std::string name, src;
    std::vector<std::string> kept, gone;
  };
  std::vector<Case> cases = {
      {"split over bold", "{\\rtf1 Dear {\\b Anna} Berg,\\par}", {"{\\rtf1 Dear {\\b ", "} ", ",\\par}"}, {"Anna", "Berg"}},
      {"after a word without delimiter", "{\\rtf1\\uc0\\u197nna Berg}", {"{\\rtf1\\uc0 "}, {"\\u197", "nna"}},
      {"fallbacks go with their characters", "{\\rtf1 \\u197?nna Berg ok}", {" ok}"}, {"\\u197", "?"}},
      {"cp1251 hex", "{\\rtf1\\ansi{\\fonttbl{\\f1\\fcharset204 Arial;}}\\f1 \\'c8\\'e2\\'e0\\'ed \\'cf\\'e5\\'f2\\'f0\\'ee\\'e2\\par}",
       {"{\\fonttbl{\\f1\\fcharset204 Arial;}}", "\\u", "\\par}"}, {"\\'c8", "\\'e2"}},
      {"cp932 pairs", "{\\rtf1{\\fonttbl{\\f1\\fcharset128 Mincho;}}\\f1 \\'93\\'63\\'92\\'86 san}",
       {" san}"}, {"\\'93", "\\'63", "\\'92", "\\'86"}},
      {"a close brace too many", "{\\rtf1 Anna Berg}}", {"}}"}, {"Anna"}},
      {"cut short", "{\\rtf1 Dear Anna Berg", {"{\\rtf1 Dear "}, {"Anna"}},
      {"header and footnote", "{\\rtf1{\\header Anna Berg\\par}Text{\\footnote Anna Berg}\\par}", {"{\\header ", "{\\footnote "}, {"Anna"}},
  };
  for (const Case& c : cases) {
    std::string out = redact(c.src);
    for (const auto& k : c.kept) EXPECT_NE(out.find(k), std::string::npos) << c.name << ": " << out;
    for (const auto& g : c.gone) EXPECT_EQ(out.find(g), std::string::npos) << c.name << ": " << out;
    EXPECT_GE(ctx->stats().replacements, 1) << c.name;
  }
}

TEST_F(RtfTest, AnnotationInitialsFollowTheirAuthor) {
  std::string out = redact("{\\rtf1 Text{\\*\\atnid AB}{\\*\\atnauthor Anna Berg}\\chatn{\\*\\annotation note}\\par}");
  std::u32string stand_in = ctx->fake(U"Anna Berg", "PERSON");
  std::string initials;
  for (auto w : blank_words(stand_in)) initials += static_cast<char>(w[0]);
  EXPECT_NE(out.find("{\\*\\atnid " + initials + "}"), std::string::npos) << out;
  EXPECT_EQ(out.find("Anna Berg"), std::string::npos);
}

TEST_F(RtfTest, PicturesWithoutThePictureSeamAreKeptAndReportedNotChecked) {
  std::string src = "{\\rtf1 Hi{\\pict\\pngblip\\picw10 89504e470d0a1a0a}\\par}";
  EXPECT_EQ(redact(src), src);
  FileStats s = ctx->stats();
  EXPECT_EQ(s.status, FileStatus::unsupported);
  EXPECT_NE(s.message->find("embedded pictures not checked (OCR unavailable)"), std::string::npos);
}

TEST_F(RtfTest, UncheckableObjectIsReplacedByItsPicture) {
  std::string obj = "{\\object\\objemb{\\*\\objclass Foo}{\\*\\objdata " + hex("notes about Anna Berg") +
                    "}{\\result{\\pict\\pngblip 89504e47}}}";
  std::string out = redact("{\\rtf1 A" + obj + "B}");
  EXPECT_EQ(out, "{\\rtf1 A{{\\pict\\pngblip 89504e47}}B}");
  EXPECT_NE(ctx->stats().message->find("an embedded object could not be checked and was replaced by its picture"),
            std::string::npos);
  // Without a result the whole object goes.
  out = redact("{\\rtf1 A{\\object{\\*\\objdata " + hex("Anna Berg") + "}}B}");
  EXPECT_EQ(out, "{\\rtf1 AB}");
  // Text written in the object's own group, where a name was replaced too,
  // goes with the object: the removal wins over the replacement.
  out = redact("{\\rtf1 A{\\object\\objemb Anna Berg wrote{\\*\\objdata " + hex("notes about Anna Berg") +
               "}{\\result{\\pict\\pngblip 89504e47}}}B}");
  EXPECT_EQ(out, "{\\rtf1 A{{\\pict\\pngblip 89504e47}}B}");
}

TEST_F(RtfTest, DataStores) {
  // Holding personal data: removed with a warning.
  std::string out = redact("{\\rtf1 A{\\*\\datastore " + hex(std::string("\x01\x00 Anna Berg \x00", 13)) + "}B}");
  EXPECT_EQ(out, "{\\rtf1 AB}");
  EXPECT_NE(ctx->stats().message->find("custom data stored with the document held personal data and was removed"),
            std::string::npos);
  // Not hex and nothing personal: kept.
  std::string plain = "{\\rtf1 A{\\*\\datastore zz plain words}B}";
  EXPECT_EQ(redact(plain), plain);
  // UTF-16 XML text is rewritten in place, tags kept.
  std::string xml = "\xFF\xFE";
  for (char c : std::string("<p><n>Anna Berg</n></p>")) xml += std::string{c, '\0'};
  out = redact("{\\rtf1 {\\*\\datastore " + hex(xml) + "}}");
  EXPECT_EQ(out.find(hex(std::string("A\0n\0n\0a", 7))), std::string::npos);
  EXPECT_NE(out.find(hex(std::string("<\0n\0>\0", 6))), std::string::npos);
}

TEST_F(RtfTest, ObjectDataCutByTheEndOfTheFileIsRemoved) {
  std::string out = redact("{\\rtf1 Hello{\\object{\\*\\objdata " + hex("Anna Berg"));
  EXPECT_EQ(out, "{\\rtf1 Hello{\\object");
  EXPECT_NE(ctx->stats().message->find("embedded object data that could not be checked was removed"), std::string::npos);
}

TEST_F(RtfTest, DamagedInputFailsClearly) {
  EXPECT_THROW(redact("plain text"), Error);
  std::string deep = "{\\rtf1 " + std::string(1000000, '{');
  try {
    redact(deep);
    ADD_FAILURE() << "deep nesting was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind, ErrorKind::damaged);
  }
}

// A person named in a document variable is replaced whole: the words one
// blank beside a found surname join it while they are capitalised and are
// no title or organisation word.
// A firm's letterhead written a line to a paragraph keeps its street, town
// and phone, as the same letter in Word or as text does; the addressee's
// block below it, after an empty paragraph, is replaced.
TEST(RtfLetters, AFirmsLetterheadKeepsItsOwnAddress) {
  test::ListEngine engine({{U"12 High Street", "STREET_ADDRESS"}, {U"Ossett", "CITY"}, {U"WF5 9DL", "ZIP"},
                           {U"01924 123456", "PHONE"}, {U"Margaret Ellison", "PERSON"},
                           {U"14 Acre Lane", "STREET_ADDRESS"}, {U"GL5 1AB", "ZIP"}});
  SharedEngine shared(engine);
  const std::string in =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\\f0\\fs24\n"
      "Kestrel Widgets Ltd\\par\n12 High Street\\par\nOssett WF5 9DL\\par\nTel 01924 123456\\par\n\\par\n"
      "Mrs Margaret Ellison\\par\n14 Acre Lane\\par\nGL5 1AB\\par\n}\n";
  Context ctx(shared);
  ctx.set_dry(true);
  legacy::rtf_redact(in, ctx);
  ctx.begin_real_pass();
  const std::string out = legacy::rtf_redact(in, ctx);
  for (const char* own : {"12 High Street\\par", "Ossett WF5 9DL\\par", "Tel 01924 123456\\par"})
    EXPECT_NE(out.find(own), std::string::npos) << own << "\n" << out;
  for (const char* gone : {"Margaret Ellison", "14 Acre Lane", "GL5 1AB"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone << "\n" << out;
}

TEST(RtfValues, NamesInDocumentVariablesAreWidened) {
  test::ListEngine engine({{U"Lindqvist", "PERSON"}});
  SharedEngine shared(engine);
  struct Case {
    std::string value;
    std::string name;  // what is replaced, as one
  } cases[] = {
      {"Tomas Lindqvist 42", "Tomas Lindqvist"},
      {"Lindqvist Tomas", "Lindqvist Tomas"},
      {"Dr Tomas Lindqvist", "Tomas Lindqvist"},
      {"Lindqvist Consulting", "Lindqvist"},
      {"tomas Lindqvist", "Lindqvist"},
      {"Lindqvist  Tomas", "Lindqvist"},  // two blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string src = "{\\rtf1{\\*\\docvar {owner}{" + c.value + "}}Body\\par}";
    Context ctx(shared);
    ctx.set_dry(true);
    legacy::rtf_redact(src, ctx);
    ctx.begin_real_pass();
    std::string out = legacy::rtf_redact(src, ctx);
    std::string stand_in = legacy::rtf_encode(ctx.fake(from_utf8(c.name), "PERSON"), 1);
    std::string want = c.value;
    want.replace(want.find(c.name), c.name.size(), stand_in);
    EXPECT_NE(out.find("{" + want + "}"), std::string::npos) << out;
  }
}

TEST(RtfPlainText, SegmentsInTheOrderTheyEnd) {
  std::u32string t = legacy::rtf_plain_text("{\\rtf1 Body{\\footnote Note}\\par}");
  EXPECT_EQ(t, U"Note\nBody");
}

}  // namespace
}  // namespace tw
