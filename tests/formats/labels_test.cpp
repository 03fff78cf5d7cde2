// Label, line and company-block tests: company names, company lines and
// blocks, job titles, whose a label is, shared mailboxes and owner numbers.
#include "formats/labels.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw {
namespace {

// Fixes how labels and lines are read as belonging to a firm or to a person, mostly through tables
// of text and expected answer. The company block tests go further: they pass a whole text with its
// known person ranges to company_block_keeps and look up which lines the returned ranges cover.
// The remaining tests check single lines, labels and values, where near misses matter as much as
// hits.
TEST(CompanyNameCell, LegalFormMustLeadOrCloseAName) {
  const std::pair<const char*, bool> cases[] = {
      {"Harbor Lights LLC", true},
      {"Harbor Lights, LLC", true},
      {"Smith & Jones Ltd.", true},
      {"ООО «Ромашка»", true},
      {"we bought from some firm Inc. last year", false},
      {"Acme Inc. 555-0100", false},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(company_name_cell(from_utf8(text)), want) << text;
}

// A bare "name" is refused because it may name a thing, as "projectName" does; a qualifier such as
// first, real or employee makes it a person's.
TEST(PersonKey, APersonsDetailsAndNamesButNoThingsName) {
  const std::pair<const char32_t*, bool> cases[] = {
      {U"real_name", true},  {U"displayName", true}, {U"firstName", true},  {U"surname", true},
      {U"employee", true},   {U"employee_name", true}, {U"emailAddress", true}, {U"E-mail", true},
      {U"phone", true},      {U"username", true},    {U"date_of_birth", true},
      {U"name", false},      {U"Name", false},       {U"projectName", false}, {U"channel_name", false},
      {U"count", false},     {U"created", false},    {U"creator", false},     {U"title", false},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(person_key(key), want) << to_utf8(key);
}

TEST(CompanyLine, EndOfTheFirmsName) {
  // The result is the offset just past the legal form: "Bergmann Logistik GmbH" is 8 + 1 + 8 + 1 +
  // 4 = 22 characters.
  EXPECT_EQ(company_line(U"Bergmann Logistik GmbH, Hafenstraße 4, 20457 Hamburg"), 22u);
  std::u32string supplier = U"Supplier: Bergmann Logistik GmbH, Hafenstraße 4";
  // The offset counts from the start of the line, label included: "Supplier: " adds 10, so the end
  // is 32.
  EXPECT_EQ(company_line(supplier), supplier.find(U"GmbH") + 4);
  // A label that speaks of a home gives no company line, even with a legal form behind it.
  EXPECT_EQ(company_line(U"Home address: Acme GmbH, Street 4"), std::nullopt);
  EXPECT_EQ(company_line(U"Sparkasse Köln GmbH, Zweigstelle"), std::nullopt);
}

std::vector<TypedRange> person_at(std::u32string_view text, std::u32string_view name) {
  size_t p = text.find(name);
  return {{p, p + name.size(), "PERSON"}};
}

TEST(CompanyBlock, FirmsOwnLinesUntilAPartyOrABreak) {
  std::u32string text =
      U"Harbor Lights LLC\n"
      U"12 Dock Street\n"
      U"Portland, OR 97201\n"
      U"Phone: 503 555 0100\n"
      U"Contact: Mary Jones\n"
      U"Fax: 503 555 0101\n"
      U"Mobile: 503 555 0199\n"
      U"Tel: 503 555 0102\n";
  // The person range matters: it marks the contact line as a person's, so that line is left out of
  // the kept ranges.
  auto keeps = company_block_keeps(text, person_at(text, U"Mary Jones"));
  auto kept = [&](std::u32string_view line) {
    size_t p = text.find(line);
    for (const auto& k : keeps)
      if (k.start <= p && k.end >= p + line.size()) return true;
    return false;
  };
  EXPECT_TRUE(kept(U"Harbor Lights LLC"));
  EXPECT_TRUE(kept(U"12 Dock Street"));
  EXPECT_TRUE(kept(U"Portland, OR 97201"));
  EXPECT_TRUE(kept(U"Phone: 503 555 0100"));
  EXPECT_FALSE(kept(U"Contact: Mary Jones"));
  EXPECT_TRUE(kept(U"Fax: 503 555 0101"));  // the contact line did not end the block
  EXPECT_FALSE(kept(U"Mobile: 503 555 0199"));
  EXPECT_FALSE(kept(U"Tel: 503 555 0102"));  // the mobile line ended it
  // The range that starts at the street must list PERSON among its types, so a street that looks
  // like a name is covered too.
  for (const auto& k : keeps)
    if (text.substr(k.start, 14) == U"12 Dock Street") EXPECT_TRUE(k.types.count("PERSON"));
}

TEST(CompanyBlock, ASignaturesShortMobileLabelStaysTheWriters) {
  // A line under the firm's name: kept as the firm's, or left to its person.
  const std::pair<const char32_t*, bool> cases[] = {
      {U"T: 0113 496 0123", true},
      {U"Tel: 0113 496 0123", true},
      {U"M: 07700 900302", false},
      {U"T: 0113 496 0177 | M: 07700 900302", false},
      {U"Mob: 07700 900302", false},
      {U"Mob. 07700 900302", false},
  };
  for (const auto& [line, kept_as_firms] : cases) {
    std::u32string text = U"Priya Raman | Associate\nHarrowgate Legal LLP | 14 Fenwick Street, Leeds LS1 4AB\n" +
                          std::u32string(line) + U"\n";
    size_t at = text.find(line);
    bool kept = false;
    for (const auto& k : company_block_keeps(text, person_at(text, U"Priya Raman")))
      kept |= k.start <= at && k.end > at;
    EXPECT_EQ(kept, kept_as_firms) << to_utf8(line);
  }
}

TEST(CompanyBlock, OpensAtEachKindOfFirmsNameAndNowhereElse) {
  // A legal form in any case, a capitalised short form, a «quoted» name; a
  // text with none of them keeps nothing.
  const std::pair<const char32_t*, bool> cases[] = {
      {U"Harbor Lights LLC", true}, {U"Harbor Lights llc", true}, {U"Durand Conseil SAS", true},
      {U"ООО «Ромашка»", true},     {U"«Ромашка»", true},         {U"Harbor Lights", false},
      {U"Notes on the harbour", false},
  };
  for (const auto& [firm, opens] : cases) {
    std::u32string text = U"Dear all\n\n" + std::u32string(firm) + U"\n12 Dock Street\n";
    // No persons are passed, so the firm's name alone decides whether a block opens.
    auto keeps = company_block_keeps(text, {});
    size_t street = text.find(U"12 Dock");
    bool kept = false;
    // The street has to begin a range of its own; a range that started at the firm's name and ran
    // on would not match.
    for (const auto& k : keeps) kept |= k.start == street;
    EXPECT_EQ(kept, opens) << to_utf8(firm);
    // Stricter than the check above: without a firm's name there may be no range anywhere, the
    // greeting included.
    EXPECT_EQ(keeps.empty(), !opens) << to_utf8(firm);
  }
}

TEST(CompanyBlock, BlankLinesColonsAndPersonsEndIt) {
  // An addressee's line led by a courtesy title ends it too, also after a
  // privacy mark with no empty line between.
  for (std::u32string_view stop : {U"\n", U"Ship to:\n", U"Attn: Mary Jones\n", U"Mary Jones\n", U"Ms Mary Jones\n",
                                   U"Dr. Mary Jones\n", U"PRIVATE AND CONFIDENTIAL\nMr and Mrs Mary Jones\n"}) {
    // The stopping line sits between the firm and its street, so the street is kept only if the
    // block survives that line.
    std::u32string text = U"Harbor Lights LLC\n" + std::u32string(stop) + U"12 Dock Street\n";
    auto keeps = company_block_keeps(text, person_at(text, U"Mary Jones"));
    size_t street = text.find(U"12 Dock");
    bool kept = false;
    for (const auto& k : keeps) kept |= k.start == street;
    // An attention line keeps the block going; the others end it.
    EXPECT_EQ(kept, stop.starts_with(U"Attn")) << to_utf8(stop);
  }
}

TEST(TitleLine, RoleNounsWithTheirModifiers) {
  // Each word counts: a lower-case "tax", a digit or a label with a colon is enough to refuse the
  // line.
  const std::pair<const char32_t*, bool> cases[] = {
      {U"Senior Tax Manager", true},   {U"Head of Operations", true}, {U"Leiter Einkauf", true},
      {U"Senior tax manager", false}, {U"Manager 2", false},          {U"Role: Manager", false},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(title_line(line), want) << to_utf8(line);
  std::u32string text = U"Jane Roe\nSenior Tax Manager\nManager";
  // Offsets count from the start of the text: "Jane Roe" and its line break take 9, "Senior "
  // takes 7, so "Tax" is 16 to 19.
  EXPECT_TRUE(title_word(text, 16, 19));   // Tax
  // "Manager" at 28 to 35 is a role noun, but it stands alone on its line, and a single word is
  // not accepted as part of a title.
  EXPECT_FALSE(title_word(text, 28, 35));  // one-word line
}

TEST(LabelOwnership, PersonsAndOrganisations) {
  EXPECT_TRUE(person_owned(U"Employee address"));
  EXPECT_FALSE(person_owned(U"Company address"));
  EXPECT_FALSE(person_owned(std::u32string(61, U'a')));
  EXPECT_TRUE(personal_label(U"Home phone"));
  EXPECT_FALSE(personal_label(U"Office phone"));
  EXPECT_TRUE(person_line(U"Tenant: Mary Jones"));
  // "Landlord" points to a person, yet "company" in the same label turns the line into an
  // organisation's.
  EXPECT_FALSE(person_line(U"Landlord company: Acme Ltd"));
}

TEST(Values, MailboxesOwnerNumbersStreetsRegisters) {
  // The address may stand inside a sentence; what counts is the part before the @, as the personal
  // address below shows.
  EXPECT_TRUE(role_mailbox(U"write to billing@acme.com"));
  EXPECT_FALSE(role_mailbox(U"jane.roe@acme.com"));
  EXPECT_TRUE(owner_number(U"TIN 123-45-6789 (owner)"));
  // The digits contain 123-45-6789, but more digits touch it on both sides, so it is only a piece
  // of a longer number.
  EXPECT_FALSE(owner_number(U"91123-45-67890"));
  EXPECT_TRUE(street_line(U"221B Baker Street, London"));
  // The house number has to come before the street name; the same words with the number last are
  // refused.
  EXPECT_FALSE(street_line(U"Baker Street 221"));
  EXPECT_TRUE(register_entry(U"Amtsgericht Hamburg HRB 12345"));
  EXPECT_TRUE(register_entry(U"Company No. 01234567"));
  // The word "company" proves nothing by itself; the accepted lines carry a register number as
  // well.
  EXPECT_FALSE(register_entry(U"Our company is growing"));
  EXPECT_TRUE(org_name(U"City Council"));
  EXPECT_FALSE(org_name(U"Jane Roe"));
}

}  // namespace
}  // namespace tw
