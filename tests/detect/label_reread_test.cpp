// Re-reading of stacked label grids and markup pairs, the accent fold and the
// non-person field labels.
#include "detect/label_reread.h"

#include <gtest/gtest.h>

#include "core/regex.h"
#include "core/text.h"
#include "detect/detect.h"

namespace tw::detail {
namespace {

// Checks the second reading of a text whose values sit in stacked label grids or markup pairs.
// Small deciders come first: whether a line is a label, what shape a cell has. The grid and markup
// readers follow; they take the text with the spans already found and return new spans first and a
// drop list second. Tests turn spans into (type, text) pairs with found and look one up with has,
// so they name values rather than offsets. Two tests hold quick checks against the patterns they
// replace, and the last one goes through detect itself.
std::vector<std::pair<std::string, std::string>> found(const std::u32string& text, const std::vector<Span>& spans) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Span& s : spans)
    out.emplace_back(s.etype(), to_utf8(std::u32string_view(text).substr(s.start(), s.end() - s.start())));
  return out;
}

// Type and text must both match exactly; the right text under another type does not count.
bool has(const std::vector<std::pair<std::string, std::string>>& f, const std::string& etype, const std::string& text) {
  return std::find(f.begin(), f.end(), std::make_pair(etype, text)) != f.end();
}

TEST(LabelReread, GridLabels) {
  struct Case {
    const char* line;
    const char* next;
    bool expected;
  };
  // The line below can change the answer: "Applicant" is accepted over "First name" and refused
  // over "Marcos".
  const Case cases[] = {
      {"First name", "", true},
      {"Date of birth (DD/MM/YYYY)", "", true},  // digits inside parentheses do not spoil it
      {"Date of birth 1980", "", false},
      {"Name (last, first)", "", true},
      {"name", "", false},                        // starts with a small letter
      {"Email me@example.com", "", false},
      {"Applicant", "First name", true},          // a party line above a label line
      {"Applicant", "Marcos", false},
      {"Thank you for your order", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_grid_label(from_utf8(c.line), from_utf8(c.next)), c.expected) << c.line << " / " << c.next;
}

TEST(LabelReread, CellShapes) {
  // Shapes overlap, so the more telling one has to win: "12/04/1980" is a date although it is all
  // digits and marks, and "12 Harbour Road" is an address although it holds words. A number alone
  // falls to "other".
  const std::pair<const char*, const char*> cases[] = {
      {"12/04/1980", "date"}, {"3 March 1999", "date"}, {"AB 123456 C", "id"},
      {"12 Harbour Road", "addr"}, {"Marcos Reyes", "words"}, {"42", "other"},
  };
  for (const auto& [cell, shape] : cases) EXPECT_EQ(_cell_shape(from_utf8(cell)), shape) << cell;
}

TEST(LabelReread, DigitAndLettersAsThePatternReadsThem) {
  // Two lookaheads from position 0 ask for a digit and for two letters in a row, in either order.
  // "a1b2c3" has letters but no two together, so it fails. The table also holds line breaks and
  // non-ASCII digits, where the answer hangs on how the pattern reads a dot and \d; comparing with
  // the pattern spares the test from spelling that out.
  static const Regex plain(UR"((?=.*\d)(?=.*\p{L}{2}))");
  const char* cells[] = {
      "12 Harbour Road", "Flat 4b", "a1b2c3", "ab", "42", "4 x", "x 4 y", "ab\t9", "AB-12", "", "  ", "9ab",
      "Stra\u00dfe 7", "\u0661\u0662 Main", "Main \u0966", "\u212Aa 5", "\u017fa 5", "\u00e9t\u00e9 3",
      "12\u00a0ab", "12\nab", "ab\n12", "ab\r12", "12 a\u0301b", "no digit here", "\u0436\u0443 1",
  };
  for (const char* c : cells) {
    const std::u32string t = from_utf8(c);
    EXPECT_EQ(_digit_and_letters(t), plain.match_at(t, 0)) << c;
  }
  std::u32string lone = U"ab 1";
  lone.insert(2, 1, static_cast<char32_t>(0xD800));  // a lone surrogate, which no pattern item matches
  EXPECT_EQ(_digit_and_letters(lone), plain.match_at(lone, 0));
}

TEST(NonPersonField, SkipsThePatternOnlyWhereNoLabelCanEnd) {
  const char* labels[] = {"eye colour", "hair color", "car  colour", "complexion", "gender", "sexual orientation",
                          "sex", "ethnicity", "race", "religion", "nationality", "account type", "type of account",
                          "accounttype", "product", "plan", "bank name", "bank", "company", "organisation",
                          "organization", "employer", "school", "university", "hospital", "ward", "department", "job",
                          "job title", "job\trole", "jobtype", "title", "group title", "chat-title", "role", "position",
                          "occupation", "profession", "designation", "currency", "vehicle", "vin", "vrm", "make",
                          "model", "street", "city", "county", "state", "country", "building", "secondary address",
                          "company name", "company_legal name", "bank.legalname", "Employer", "STATE", "gra\u212Ade",
                          "addre\u017f\u017f", "ban\u212A", "Gender\u00a0", "name", "grace", "embrace", "B&bank",
                          "and state", "a/company", "x & city", "his", "Dear", "From", "", "legal name",
                          "company legal_name", "company..name", "company legal  name", "state-name", "bank namename",
                          "Bank Name", "companylegalname", "company_legal-name", "first name", "NAME", "na\u212Ame"};
  const char* tails[] = {"", " ", ": ", ":", " = ", "=", " - ", " -", "-", " is ", " was", "is", " IS ", " \u017fi",
                         ": <b>", " <td class=x> ", "</b>: ", " :\t", "  -\t ", " i\u017f ", ", ", "\n", ": Ann"};
  size_t fields = 0;
  for (const char* l : labels)
    for (const char* t : tails) {
      // The leading word keeps the label away from the start of the text, so "eye colour" with ":
      // " is tested as "Info eye colour: ".
      const std::u32string prefix = from_utf8(std::string("Info ") + l + t);
      const bool plain = NON_PERSON_FIELD_RX().contains(prefix);
      EXPECT_EQ(non_person_field(prefix), plain) << l << t;
      fields += plain;
    }
  // Guards against an empty success: if the pattern matched nothing, two functions that both say
  // no would agree on every row.
  EXPECT_GT(fields, 400u);
}

TEST(LabelReread, StackedGridValuesAreReadUnderTheirLabels) {
  // Labels and values pair up by position, three of each: Marcos falls under "First name", Reyes
  // under "Last name" and Halvorsen under "Contact".
  const std::u32string text = U"Application\nFirst name\nLast name\nContact\nMarcos\nReyes\nHalvorsen\n";
  auto [fresh, drop] = _stacked_grid_spans(text, {});
  auto f = found(text, fresh);
  EXPECT_TRUE(has(f, "PERSON", "Marcos")) << f.size();
  EXPECT_TRUE(has(f, "PERSON", "Reyes"));
  EXPECT_FALSE(has(f, "PERSON", "Halvorsen"));  // a label without "name" adds no person
  EXPECT_TRUE(drop.empty());
}

TEST(LabelReread, OneLabelAndValueIsNoGrid) {
  const std::u32string text = U"Intro line\nFirst name\nMarcos\nThe end of it\n";
  EXPECT_TRUE(_stacked_grid_spans(text, {}).first.empty());
}

TEST(LabelReread, OneRowGridNeedsAnEnd) {
  // Two labels, a row of words, then a row of a different shape: one row, not closed.
  const std::u32string open = U"First name\nLast name\nMarcos\nReyes\n12/04/1980\n14 Mill Lane\n";
  EXPECT_TRUE(_stacked_grid_spans(open, {}).first.empty());
  const std::u32string closed = U"First name\nLast name\nMarcos\nReyes\n";
  // The same two labels and names now end with the text, which closes the single row, so both
  // values become spans.
  EXPECT_EQ(_stacked_grid_spans(closed, {}).first.size(), 2u);
}

TEST(LabelReread, NamedLabelLineIsNoLabel) {
  // "Contact Name " is 13 characters and "Ines Halvorsen" 14, which gives the span 13 to 27, its
  // end exclusive.
  const std::u32string text = U"Contact Name Ines Halvorsen\nLast name\nFirst name\nMarcos\n";
  // The first line holds a person beyond the label words.
  std::vector<Span> spans{Span(13, 27, "PERSON", 0.8)};
  auto [fresh, drop] = _stacked_grid_spans(text, spans);
  // The person already found on the first line must not be dropped as if the line were a bare
  // label.
  EXPECT_TRUE(drop.empty());
}

TEST(LabelReread, MarkupPairs) {
  // "<person>" and "<firstName>" take 8 and 11 characters, so Marcos stands at 19 to 25, the range
  // given to the user name span further down.
  const std::u32string xml = U"<person><firstName>Marcos</firstName><companyName>Brightwell</companyName></person>";
  auto f = found(xml, _markup_kv_spans(xml, {}).first);
  EXPECT_TRUE(has(f, "PERSON", "Marcos"));
  EXPECT_FALSE(has(f, "PERSON", "Brightwell"));

  const std::u32string json = U"{\"lastName\": \"Reyes\", \"jobTitle\": \"Director\"}";
  f = found(json, _markup_kv_spans(json, {}).first);
  EXPECT_TRUE(has(f, "PERSON", "Reyes"));
  // The count shows that "jobTitle" adds no span of any type.
  EXPECT_EQ(f.size(), 1u);

  // A markup person overlapping a span of another type is not added.
  EXPECT_TRUE(_markup_kv_spans(xml, {Span(19, 25, "USERNAME")}).first.empty());
  EXPECT_TRUE(_markup_kv_spans(U"firstName Marcos", {}).first.empty());  // no markup at all
}

TEST(LabelReread, KeyWords) {
  // Only the part after the dot is kept; a capital inside it starts a new word and is lowered.
  EXPECT_EQ(_key_words(U"customer.firstName"), U"first name");
  EXPECT_EQ(_key_words(U"last_name"), U"last name");
  EXPECT_EQ(_key_words(U"e-mail"), U"e mail");
}

TEST(LabelReread, AccentFoldKeepsLength) {
  // One character goes in and one comes out, so offsets found in the folded text still fit the
  // original. Ł and Ø stay because Unicode does not decompose them into a letter and a mark, as it
  // does ü and ë.
  EXPECT_EQ(_fold_latin(U"Müller Łukasz Zoë Ørsted"), U"Muller Łukasz Zoe Ørsted");
  EXPECT_EQ(_fold_latin(U"plain"), U"plain");
  // A letter with two marks, such as ầ, still folds to a single a; Đ has no decomposition and
  // stays.
  EXPECT_EQ(_fold_latin(U"Trần Thị Mỹ, Đặng"), U"Tran Thi My, Đang");  // Vietnamese letters fold too
}

TEST(LabelReread, NonPersonFields) {
  // Each prefix is the text up to a value, and true means that value is not to be read as a
  // person. "Company: " is such a label, but "Father & Company: " is not, so what stands before
  // the label word counts as well.
  const std::pair<const char*, bool> cases[] = {
      {"Company: ", true},        {"Job title - ", true},    {"Bank name = ", true},
      {"Eye colour: ", true},     {"Employer:</b> ", true},      {"Name: ", false},
      {"Group title: ", false},   // the title of a thing, read elsewhere
      {"Father & Company: ", false},
      {"Horace: ", false},        // a label word inside a longer word
      {"The company is ", true},
      {"Ward: ", true},           // a hospital's ward, though "Ward" is also a family name
      {"Steward: ", false},
  };
  for (const auto& [prefix, expected] : cases) EXPECT_EQ(non_person_field(from_utf8(prefix)), expected) << prefix;
}

TEST(LabelReread, GridThroughDetect) {
  // One closed row under a heading. Only the presence of both names is checked, so detect may
  // report other spans beside them.
  const std::u32string text = U"Applicant details\nFirst name\nLast name\nMarcos\nReyes\n";
  auto f = found(text, detect(text));
  EXPECT_TRUE(has(f, "PERSON", "Marcos"));
  EXPECT_TRUE(has(f, "PERSON", "Reyes"));
}

}  // namespace
}  // namespace tw::detail
