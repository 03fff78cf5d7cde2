// Phrase alternations grouped by opening letter: the pattern text they give,
// the lists left as plain alternations, and the same matches as the plain
// alternation on texts where phrases share openings, differ in case or nest
// alternations of their own.
#include "detect/phrase_alternation.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/pattern_flags.h"

namespace tw::detail {
namespace {

using Phrases = std::vector<std::u32string>;

// Joins the phrases unescaped and in list order, so each is read as pattern text and the earliest
// that fits is tried first: ab, abc give (?:ab|abc). It is the yardstick the grouped form is
// compared with below.
std::u32string plain(const Phrases& phrases) {
  std::u32string out = U"(?:";
  for (size_t i = 0; i < phrases.size(); ++i) out += (i ? U"|" : U"") + phrases[i];
  return out + U")";
}

// Checks the exact text, since two patterns can match alike and still be grouped differently. A
// list of one phrase is written whole, and a longer one is grouped by first letter, then again on
// what is left.
TEST(PhraseAlternation, GroupsByOpeningLetter) {
  struct Case {
    Phrases phrases;
    bool caseless;
    std::u32string expected;
  };
  // In the first row act and agent share a, leaving ct and gent; these open differently, so they
  // become c(?:t) and g(?:ent). In the caseless Ann row both phrases run out together after the
  // second n, which leaves two empty alternatives: a repeated phrase is not removed.
  const Case cases[] = {
      {{U"act", U"agent", U"by"}, false, U"(?:a(?:c(?:t)|g(?:ent))|b(?:y))"},
      {{U"by", U"b"}, false, U"(?:b(?:y|))"},                                   // a phrase inside another keeps its place
      {{U"Ann", U"ann"}, false, U"(?:A(?:nn)|a(?:nn))"},                         // with case, two groups
      {{U"Ann", U"ann"}, true, U"(?:a(?:n(?:n(?:|))))"},                        // without case, one
      {{U"x"}, false, U"(?:x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_utf8(phrase_alternation(c.phrases, c.caseless)), to_utf8(c.expected));
}

TEST(PhraseAlternation, KeepsOtherPhrasesInPlace) {
  struct Case {
    Phrases phrases;
    std::u32string expected;
  };
  // A phrase that does not open with a plain ASCII letter cuts the list, and only neighbours on
  // the same side of it are grouped, so the order of trial stays. In the first row by and be form
  // a group of their own while act, alone on its side, stays bare. Taking the a out of a?b would
  // leave the quantifier with nothing to repeat.
  const Case cases[] = {
      {{U"act", U"(?:co-)?op", U"by", U"be"}, U"(?:act|(?:co-)?op|(?:b(?:y|e)))"},  // a group
      {{U"ab", U"ac", U"[ée]tabli", U"x"}, U"(?:(?:a(?:b|c))|[ée]tabli|x)"},    // a class
      {{U"act", U"\\bby"}, U"(?:act|\\bby)"},                                 // an escape
      {{U"act", U"a?b"}, U"(?:act|a?b)"},                                      // a letter under a quantifier
      {{U"act", U"x{2}y"}, U"(?:act|x{2}y)"},
      {{U"act", U""}, U"(?:act|)"},
      {{U"été", U"act"}, U"(?:été|act)"},                                      // not an ASCII letter
  };
  for (const Case& c : cases) EXPECT_EQ(to_utf8(phrase_alternation(c.phrases, false)), to_utf8(c.expected));
}

TEST(PhraseAlternation, SplitsPatternTextAtTopLevelBars) {
  // Here the whole list comes as one pattern text. A bar inside a group, inside a class or behind
  // a backslash belongs to its phrase, so this text splits into five phrases, and the two opening
  // with J share a group.
  EXPECT_EQ(to_utf8(phrase_alternation(U"J(?:a|b)c|Jd|K[|]x|L\\|y", false)),
            to_utf8(U"(?:J(?:(?:a|b)c|d)|K(?:[|]x)|L(?:\\|y))"));
  // A closing bracket right after the opening one is a member of the class, so the class here is
  // []|] and its bar does not split the list.
  EXPECT_EQ(to_utf8(phrase_alternation(U"M[]|]n|Mo", false)), to_utf8(U"(?:M(?:[]|]n|o))"));
}

// Every match of the grouped pattern is the plain pattern's, in the same places.
TEST(PhraseAlternation, MatchesAsThePlainAlternation) {
  struct Case {
    Phrases phrases;
    bool caseless;
    const char* text;
  };
  const Case cases[] = {
      {{U"account holder", U"account", U"acct", U"contact person", U"contact", U"co"}, true,
       "Account Holder: Ann; ACCOUNT: 12; contact person - Bo; Contact: Cy; co: x; acctual"},
      {{U"ab", U"abc", U"b"}, false, "abc ab b abcb"},  // the earlier, shorter phrase wins where both fit
      {{U"abc", U"ab", U"b"}, false, "abc ab b abcb"},
      {{U"Johnson[ \\t]*(?:&|and)[ \\t]*Johnson", U"J\\.?[ \\t]*P\\.?[ \\t]*Morgan", U"Jones[ \\t]+Day"}, false,
       "Johnson & Johnson, J.P. Morgan, JP Morgan and Jones  Day, johnson and johnson"},
      {{U"kelvin", U"sigma"}, true, "KELVIN \u212Aelvin \u017Figma Sigma"},  // letters that fold to k and s
      {{U"ab", U"[ée]tabli", U"a", U"étoile", U"et", U"e"}, true, "ab a établi Etabli étoile et e"},  // odd phrases between
  };
  for (const Case& c : cases) {
    // The flag has to agree with the way the alternation was built: Ann and ann grouped without
    // case keep only a small a, which would miss Ann in a pattern compiled with case.
    const uint32_t flags = c.caseless ? PCRE2_CASELESS : 0;
    // The lookarounds forbid a word character on either side, so both patterns must back out of a
    // phrase that fits too early. With ab listed before abc, the text abc first tries ab, rejects
    // it because c follows, and then takes abc.
    Regex grouped(U"(?<!\\w)" + phrase_alternation(c.phrases, c.caseless) + U"(?!\\w)", flags);
    Regex written(U"(?<!\\w)" + plain(c.phrases) + U"(?!\\w)", flags);
    std::u32string text = from_utf8(c.text);
    auto spans = [&](const Regex& rx) {
      std::vector<std::pair<size_t, size_t>> out;
      for (const Match& m : rx.find_all(text)) out.emplace_back(m.start(), m.end());
      return out;
    };
    EXPECT_EQ(spans(grouped), spans(written)) << c.text;
    // Without this, two patterns that both find nothing would count as agreeing.
    EXPECT_FALSE(spans(written).empty()) << c.text;
  }
}

TEST(LiteralPhrases, EveryTextOfALiteralPatternOrNone) {
  // A pattern gives its texts only if they can be listed in full. Alternatives, optional parts and
  // small classes multiply out: n[ée]e? le has two choices twice, hence four texts. Lookarounds
  // and word boundaries add no text. Repeats, ranges, negated classes, capturing groups and
  // unbalanced brackets give no list at all, whereas the empty pattern gives one empty text.
  const std::pair<std::u32string_view, std::optional<Phrases>> cases[] = {
      {U"Road|Rd", Phrases{U"Road", U"Rd"}},
      {U"(?:R(?:oad|d)|St(?:reet|))", Phrases{U"Road", U"Rd", U"Street", U"St"}},
      {U"trans(?:action)?|ref", Phrases{U"transaction", U"trans", U"ref"}},
      {U"(?<!direct )\\bline|(?<!id )(?<![\\w(])(?:document|doc)", Phrases{U"line", U"document", U"doc"}},
      {U"work order|no\\.", Phrases{U"work order", U"no."}},
      {U"", Phrases{U""}},
      {U"no\\.?|colou?r", Phrases{U"no", U"no.", U"color", U"colour"}},
      {U"\\bd\\.?o\\b", Phrases{U"do", U"d.o"}},
      {U"a+b", std::nullopt},
      {U"\\b?x", std::nullopt},
      {U"a[bc]|n[\u00e9e]e? le", Phrases{U"ab", U"ac", U"n\u00e9 le", U"n\u00e9e le", U"ne le", U"nee le"}},
      {U"tax|(?-i:INN)|(?i:x)", std::nullopt},
      {U"tax|(?-i:INN)", Phrases{U"tax", U"INN"}},
      {U"[a-z]", std::nullopt},
      {U"[^a]", std::nullopt},
      {U"[\\w]", std::nullopt},
      {U"sort[ \\t-]*code", std::nullopt},
      {U"\\w+", std::nullopt},
      {U"(?:a|b", std::nullopt},
      {U"a)", std::nullopt},
      {U"(a|b)", std::nullopt},
  };
  // The order counts in this comparison: an optional group lists the longer text first
  // (transaction, trans), an optional single character the shorter one first (no, then no. with
  // its dot).
  for (const auto& [pattern, want] : cases) EXPECT_EQ(literal_phrases(pattern), want) << to_utf8(std::u32string(pattern));
  // The grouped alternations this file builds read back as their phrases.
  const Phrases words{U"Road", U"Rd", U"Rise", U"Lane", U"Ln", U"Street", U"St", U"Square", U"Sq"};
  auto back = literal_phrases(phrase_alternation(words, false));
  // Stops the test here when there is no list, because the next line dereferences the result.
  ASSERT_TRUE(back.has_value());
  // Compared as sets, so the order in which grouping leaves the phrases does not matter.
  EXPECT_EQ(std::set<std::u32string>(back->begin(), back->end()), std::set<std::u32string>(words.begin(), words.end()));
}

// The gate may err in one direction only. Wherever the pattern matches it must be open, while an
// open gate over a text without a match is allowed, so the loops check nothing when the pattern
// finds nothing.
TEST(LiteralPhraseGate, ClosedOnlyWhereThePatternCannotMatch) {
  const std::u32string_view lists[] = {
      U"geb\\.|geboren|n[\u00e9e]e? le|f[\u00f8o]dselsdato|\u0434\u0430\u0442\u0430 \u0440\u043e\u0436\u0434\u0435\u043d\u0438\u044f|narozen[i\u00ed]",
      U"birth|born|\\bd\\.?o\\.?b\\b|bday|b-day|\\b(?:age|aged|ages)\\b|years? old|\\bnac(?:imiento|\\.)|geburt|naissance",
      U"invoice|\\bdue\\b|in service|as of|\\b(?:start|started)\\b|seek|desk",
      U"Road|St",
      U"\\b(?:\u0438\u043d\u043d|\u0441\u043d\u0438\u043b\u0441)\\b|\u0441\u0447[\u0435\u0451]\u0442|\u0432 \u043b\u0438\u0446\u0435|\u00e9t\u00e9|\u0416",
  };
  const char* texts[] = {"Her date of birth is ", "The invoice was paid", "DUE on", "d.o.b:", "D.O.B", "page ",
                         "he is 10 YEARS OLD", "year old", "Nac. ", "stubborn", "in  service", "in service",
                         "see\u212A", "de\u017fk", "DE\u017fK", "seeK", "no cue here", "", "a", "b-Day",
                         "geburt", "GEBURT\u00e9", "na\u00efssance", "Main St", "main st", "Roa", "road",
                         "N\u00c9E LE", "nee le", "n\u00e9 le", "F\u00d8DSELSDATO", "fodselsdato", "Geb. ",
                         "\u0414\u0430\u0442\u0430 \u0440\u043e\u0436\u0434\u0435\u043d\u0438\u044f:", "narozen\u00cd",
                         "\u0418\u041d\u041d: ", "\u0421\u041d\u0418\u041b\u0421", "\u1c83\u043d\u0438\u043b\u0441",
                         "\u0421\u0447\u0401\u0442", "\u0421\u0427\u0415\u0422", "\u0412 \u041b\u0438\u1c81\u0435",
                         "\u1c80 \u043b\u0438\u0446\u0435", "\u0438\u043d\u043d\u0430", "\u0432\u0430\u0448 \u0441\u0447\u0451\u0442",
                         "\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", "\u00c9T\u00c9", "\u0436"};
  // Each pair holds the regex flag and the matching argument for the alternation and the gate; all
  // three must read case the same way for the comparison to mean anything.
  const std::pair<uint32_t, bool> modes[] = {{PCRE2_CASELESS, true}, {0, false}};
  for (const auto& list : lists)
    for (const auto& [flags, caseless] : modes) {
      const Regex rx(phrase_alternation(list, caseless), flags);
      const LiteralPhraseGate gate(list, caseless);
      size_t matched = 0;
      for (const char* t : texts) {
        const std::u32string text = from_utf8(t);
        if (rx.contains(text)) {
          EXPECT_TRUE(gate.may_hold(text)) << t;
          ++matched;
        }
      }
      // Each list must match at least one fixed text in each mode, or the check above would pass
      // without ever having run.
      EXPECT_GT(matched, 0u);
      // A fixed start gives the same 1000 texts on every run and for each list and mode, so a
      // failure can be repeated.
      uint32_t seed = 5;
      // The pieces are mostly fragments, so that cues arise by joining, as b, ir and th give
      // birth, and near misses arise just as easily.
      const std::u32string pieces[] = {U"b", U"ir", U"th", U"o", U"rn", U"d", U".", U"a", U"ge", U"s", U" ", U"old",
                                       U"year", U"in", U"ser", U"vice", U"S", U"t", U"\u212A", U"\u017f", U"R", U"oad",
                                       U"n", U"\u00e9", U"\u00c9", U"e", U" le", U"\u0434", U"\u0414",
                                       U"\u0441", U"\u0421", U"\u1c83", U"\u043d\u0438", U"\u041d", U"\u043b",
                                       U"\u0447", U"\u0451\u0442", U"\u0415\u0422", U"\u0432 ", U"\u0438\u0446",
                                       U"\u0416", U"\u0436"};
      for (int n = 0; n < 1000; ++n) {
        std::u32string text;
        for (int k = 0; k < 8; ++k) {
          seed = seed * 1103515245u + 12345u;
          // The index comes from the upper 16 bits because the low bits of such a generator repeat
          // after short cycles. The unsigned product above wraps at 32 bits by definition.
          text += pieces[(seed >> 16) % std::size(pieces)];
        }
        if (rx.contains(text)) EXPECT_TRUE(gate.may_hold(text)) << to_utf8(text);
      }
    }
  // A list the gate cannot read, or one with letters beyond ASCII read without case, keeps it open.
  EXPECT_TRUE(LiteralPhraseGate(U"a[b-d]", true).may_hold(U"zzz"));
  // Unlike the range above, this class is listed as ab and ac, so the gate can tell that neither
  // is present.
  EXPECT_FALSE(LiteralPhraseGate(U"a[bc]", true).may_hold(U"zzz"));
  EXPECT_TRUE(LiteralPhraseGate(U"a[bc]", true).may_hold(U"zAC"));
  // Without case a letter beyond ASCII may stand for any letter beyond ASCII, never for an ASCII one.
  EXPECT_FALSE(LiteralPhraseGate(U"all\u00e9e", true).may_hold(U"zzz ALLEE"));
  EXPECT_TRUE(LiteralPhraseGate(U"all\u00e9e", true).may_hold(U"zzz ALL\u00c9E"));
  // Read with case, the capitals differ from the listed letters, so the gate closes on the text it
  // let through just above.
  EXPECT_FALSE(LiteralPhraseGate(U"all\u00e9e", false).may_hold(U"ALL\u00c9E"));
  EXPECT_TRUE(LiteralPhraseGate(U"\u0441\u043d\u0438\u043b\u0441", true).may_hold(U"\u0421\u041d\u0418\u041b\u0421: "));
  EXPECT_FALSE(LiteralPhraseGate(U"\u0441\u043d\u0438\u043b\u0441", true).may_hold(U"snils: "));
  // A Cyrillic letter stands only for its own capital or small letter (or a
  // rounded or tall form of it, past the Cyrillic block).
  EXPECT_FALSE(LiteralPhraseGate(U"\u0441\u043d\u0438\u043b\u0441|\u0431\u0438\u043a", true).may_hold(U"\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432"));
  EXPECT_TRUE(LiteralPhraseGate(U"\u0441\u043d\u0438\u043b\u0441|\u0431\u0438\u043a", true).may_hold(U"\u0411\u0418\u041a"));
  // The first letter, U+1C83, lies outside the basic Cyrillic block but folds to the small letter
  // that opens the phrase.
  EXPECT_TRUE(LiteralPhraseGate(U"\u0441\u043d\u0438\u043b\u0441", true).may_hold(U"\u1c83\u041d\u0418\u041b\u0421"));
  EXPECT_FALSE(LiteralPhraseGate(U"invoice|due", true).may_hold(U"Thank you for your letter of"));
  // Word boundaries hold where they stand; one beside a character beyond ASCII may.
  const LiteralPhraseGate age(U"\\b(?:age|aged)\\b|x\\b-y", true);
  // An accented letter before age, or a combining mark after it, leaves the boundary undecided,
  // and the gate then stays open.
  for (const char32_t* t : {U"age", U"(Aged)", U"his age.", U"\u00e9age", U"age\u0301", U"x-y", U"\u00e9x-y"})
    EXPECT_TRUE(age.may_hold(t)) << to_utf8(t);
  // An ASCII letter or underscore touching age rules the boundary out: p in page, i in ageing, s
  // in ages. The text x y fails for lack of the hyphen.
  for (const char32_t* t : {U"page", U"message", U"ageing", U"ages", U"x y", U"_age"}) EXPECT_FALSE(age.may_hold(t)) << to_utf8(t);
  // With the second argument true, each word boundary is kept in the text as a zero character, so
  // \bpo\b becomes four characters. The length is given explicitly because a string built from the
  // bare pointer would end at the first zero.
  EXPECT_EQ(literal_phrases(U"\\bpo\\b|x", true), (Phrases{std::u32string(U"\0po\0", 4), U"x"}));
}

}  // namespace
}  // namespace tw::detail
