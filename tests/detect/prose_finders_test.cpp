// The person finders of running text, lists, chat logs, travel and payment
// records: each finder's positives and the near misses it must pass by, side
// by side, on the working list a chunk pass would hand it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/text.h"
#include "detect/chunk_pass.h"
#include "detect/detect.h"
#include "detect/prose_finders.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

struct State {
  std::u32string text;
  ChunkState st;
};

// A chunk state over `text` whose person list holds the given substrings
// (first occurrence each, score 0.8) and whose place spans the given ones.
std::unique_ptr<State> state(const char* text, std::vector<const char*> persons = {},
                             std::vector<const char*> places = {}) {
  auto s = std::make_unique<State>();
  s->text = from_utf8(text);
  s->st.text = s->text;
  auto find = [&](const char* w) {
    const std::u32string n = from_utf8(w);
    const size_t at = s->text.find(n);
    EXPECT_NE(at, std::u32string::npos) << w;
    return Range{at, at + n.size()};
  };
  for (const char* p : persons) {
    auto [a, b] = find(p);
    s->st.persons.push_back({a, b, 0.8});
  }
  for (const char* p : places) s->st.model_places.push_back(find(p));
  return s;
}

std::string show(const std::u32string& text, size_t a, size_t b, double score) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "@%.2f", score);
  return to_utf8(text.substr(a, b - a)) + (score > 0 ? buf : "");
}

std::vector<std::string> shown(const State& s, const PersonFinds& found) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(show(s.text, p.start, p.end, p.score));
  return out;
}

std::vector<std::string> shown(const State& s, const std::vector<Range>& found) {
  std::vector<std::string> out;
  for (auto [a, b] : found) out.push_back(show(s.text, a, b, 0));
  return out;
}

using Want = std::vector<std::string>;

struct Case {
  const char* text;
  std::vector<const char*> persons;
  Want want;
  std::vector<const char*> places = {};
};

TEST(ProseFinders, ExtendNamesWidensByOneNameWordOnly) {
  const std::vector<Case> cases = {
      {"Send it for Ingrid Halvik today.", {"Halvik"}, {"Ingrid Halvik@0.80"}},
      {"I met Fiona Halvik there.", {"Fiona"}, {"Fiona Halvik@0.80"}},
      {"I met Fiona Halvik Ltd there.", {"Fiona"}, {"Fiona@0.80"}},
      {"Write to Fiona Halvik, CA 90210 soon.", {"Fiona"}, {"Fiona@0.80"}},
      {"Write to Fiona Halvik 90210 soon.", {"Fiona"}, {"Fiona@0.80"}},
      {"Write to Fiona Halvik SW1A 1AA soon.", {"Fiona"}, {"Fiona@0.80"}},
      {"Write to Fiona Halvik Road soon.", {"Fiona"}, {"Fiona@0.80"}},
      {"I met Fiona Halvik there.", {"Fiona"}, {"Fiona@0.80"}, {"Halvik"}},
      {"Signed: pp H Bishop", {"H Bishop"}, {"H Bishop@0.80"}},
      {"spoke to ingrid halvik", {"halvik"}, {"ingrid halvik@0.80"}},
      {"Fiona lol and Fiona xD", {"Fiona"}, {"Fiona@0.80"}},
      // Chat shorthand never widens a name ("fyi gavin's back").
      {"fyi gavin's back", {"gavin"}, {"gavin@0.80"}},
      {"ok np gavin will", {"gavin"}, {"gavin@0.80"}},
      {"btw gavin", {"gavin"}, {"gavin@0.80"}},   {"imo gavin", {"gavin"}, {"gavin@0.80"}},
      {"tbh gavin", {"gavin"}, {"gavin@0.80"}},   {"asap gavin", {"gavin"}, {"gavin@0.80"}},
      {"eod gavin", {"gavin"}, {"gavin@0.80"}},   {"wfh gavin", {"gavin"}, {"gavin@0.80"}},
      {"ooo gavin", {"gavin"}, {"gavin@0.80"}},   {"lol gavin", {"gavin"}, {"gavin@0.80"}},
      {"thx gavin", {"gavin"}, {"gavin@0.80"}},   {"pls gavin", {"gavin"}, {"gavin@0.80"}},
      {"omg gavin", {"gavin"}, {"gavin@0.80"}},
      // A given name already opens the span: nothing is put before it.
      {"the Ingrid Halvik file", {"Ingrid Halvik"}, {"Ingrid Halvik@0.80"}},
      // In capitals a listed family name may stand before a given name found
      // alone, as forms and statements write them; an English word may not.
      {"Later, OKONKWO-ADEYEMI CHUKWUEMEKA arrived.", {"CHUKWUEMEKA"}, {"OKONKWO-ADEYEMI CHUKWUEMEKA@0.80"}},
      {"Present: NOWAK AGNIESZKA and others", {"AGNIESZKA"}, {"NOWAK AGNIESZKA@0.80"}},
      {"MEETING WITH BROWN JAMES", {"JAMES"}, {"JAMES@0.80"}},
      {"PAYROLL AGNIESZKA", {"AGNIESZKA"}, {"AGNIESZKA@0.80"}},
      {"I met Nowak Agnieszka there.", {"Agnieszka"}, {"Agnieszka@0.80"}},
  };
  for (const auto& c : cases) {
    auto s = state(c.text, c.persons, c.places);
    EXPECT_EQ(shown(*s, _extend_names(s->st)), c.want) << c.text;
  }
}

TEST(ProseFinders, SecondNameJoinedByAnd) {
  const std::vector<Case> cases = {
      {"Lunch with Ingrid Halvik and Maren Stensby today.", {"Ingrid Halvik"}, {"Maren Stensby@0.55"}},
      {"Lunch with Maren Stensby and Ingrid Halvik today.", {"Ingrid Halvik"}, {"Maren Stensby@0.55"}},
      {"Lunch with Ingrid Halvik and Maren Stensby today.", {"Ingrid Halvik"}, {}, {"Maren Stensby"}},
      {"Lunch with Ingrid Halvik and Maren Stensby Ltd today.", {"Ingrid Halvik"}, {}},
      // One word alone is no full name to join to.
      {"Lunch with Halvik and Maren Stensby today.", {"Halvik"}, {}},
  };
  for (const auto& c : cases) {
    auto s = state(c.text, c.persons, c.places);
    EXPECT_EQ(shown(*s, _coordinated_names(s->st)), c.want) << c.text;
  }
}

TEST(ProseFinders, CapitalsLineAndInitials) {
  const std::vector<std::pair<const char*, Want>> caps = {
      {"Signed\nINGRID HALVIK\nChair", {"INGRID HALVIK"}},
      {"  INGRID J. HALVIK  \n", {"INGRID J. HALVIK"}},
      {"GRACE HALVIK\n", {}},
      {"INGRID HALVIK LTD\n", {}},
      {"ANNUAL GENERAL MEETING\n", {}},
      {"INGRID HALVIK said hello\n", {}},
  };
  for (const auto& [text, want] : caps) {
    auto s = state(text);
    EXPECT_EQ(shown(*s, _caps_line_persons(s->text)), want) << text;
  }
  const std::vector<Case> initials = {
      {"The memo by R. J. Halvik was late.", {}, {"R. J. Halvik@0.55"}},
      {"Name on account: R J Halvik\n", {}, {"R J Halvik@0.60"}},
      {"I saw A Halvik there.", {}, {}},
      {"See Appendix B. Halvik for more.", {}, {}},
      {"Write to P.O. Halvik now.", {}, {}},
      {"then I J HALVIK signed", {}, {"J HALVIK@0.55"}},
      {"The memo by R. J. Halvik was late.", {"R. J. Halvik"}, {}},
      {"Meet at J. K. Halvik Street.", {}, {}},
      // A short person label of the field vocabulary makes the slot as the
      // slot words do; a firm's or an identifier's label does not.
      {"Payer: D MACPHERSON-OYELOWO\n", {}, {"D MACPHERSON-OYELOWO@0.60"}},
      {"03/03/26  Remitter: K OYELOWO\n", {}, {"K OYELOWO@0.60"}},
      {"Bank: D MACPHERSON-OYELOWO\n", {}, {}},
      {"Account number: D MACPHERSON-OYELOWO\n", {}, {}},
      // One initial without a dot opens a name in running text only before a
      // family name that is no word, with no capitalised word beside the two.
      {"Letter copied to J Thornbury at the branch.", {}, {"J Thornbury@0.55"}},
      {"It was D Day again.", {}, {}},
      {"Sonata in C Major today.", {}, {}},
      {"See section B Thornbury for details.", {}, {}},
      {"Flat B Thornbury House", {}, {}},
      {"Bank: D MACPHERSON-OYELOWO\n", {}, {}},
      // Two such initials pass the same guards.
      {"We spoke to R J Vestby about the lease.", {}, {"R J Vestby@0.55"}},
      {"See A B Vestby for details.", {}, {}},
      {"Flat A B Thornbury House", {}, {}},
      // and a family name that is also a word may follow two of them, unless
      // they run in the alphabet as labels do.
      {"We wrote to R J Quarry about the lease.", {}, {"R J Quarry@0.55"}},
      {"R J Quarry signed the form.", {}, {"R J Quarry@0.55"}},
      {"Columns B C Total are wrong.", {}, {}},
      {"Tick X Y Agree or N S Disagree.", {}, {}},
      {"I Agree to the terms.", {}, {}},
  };
  for (const auto& c : initials) {
    auto s = state(c.text, c.persons);
    EXPECT_EQ(shown(*s, _initial_persons(s->st)), c.want) << c.text;
  }
}

TEST(ProseFinders, ListsAndChatVerbsInLowerCase) {
  const std::vector<Case> lists = {
      {"cc: ingrid halvik, fiona, j. halvik\n", {}, {"ingrid halvik@0.60", "fiona@0.55", "j. halvik@0.60"}},
      {"> Attendees: Ingrid Halvik; Maren Stensby <maren@example.org>\n", {},
       {"Ingrid Halvik@0.60", "Maren Stensby@0.60"}},
      {"to: the team, all staff\n", {}, {}},
      {"Ingrid Halvik, Fiona\n", {}, {}},  // no list label
      // A lower-case given and family name among capitalised names of a
      // labelled list; ordinary lower-case words of a list stay words.
      {"Attendees: Hannah Cole, raj patel, Mei Lin\n", {}, {"Hannah Cole@0.60", "raj patel@0.60", "Mei Lin@0.60"}},
      {"Present: raj patel, mei lin\n", {}, {"raj patel@0.60", "mei lin@0.60"}},
      {"Cc: raj patel\n", {}, {"raj patel@0.60"}},
      {"Invited: raj patel; Hannah Cole\n", {}, {"raj patel@0.60", "Hannah Cole@0.60"}},
      {"Attendees: all staff, hr team, finance\n", {}, {}},
      {"Notes: Attendees: Hannah Cole, raj patel\n", {}, {"Hannah Cole@0.60", "raj patel@0.60"}},
      {"Notes: we met raj patel\n", {}, {}},
      {"Present: everyone\n", {}, {}},
      {"Items: bread, milk, jam\n", {}, {}},
      {"Invited: bread, milk, jam\n", {}, {}},
      // One given name alone in lower case: one that is no English word
      // ("marta", "kwame", "joe") under any list label; one that is also an
      // English word ("tom", "grace") only under a label of people and
      // beside another name. A plain word in the list makes it one of teams
      // or things under a label that may head those.
      {"present: marta, joe b, Aoife, kwame (late)\n", {},
       {"marta@0.55", "joe b@0.60", "kwame@0.55"}},
      {"present: marta\n", {}, {"marta@0.55"}},
      {"present: joe\n", {}, {"joe@0.55"}},
      {"apologies: priya, tom\n", {}, {"priya@0.55", "tom@0.55"}},
      {"absent: grace, kwame\n", {}, {"grace@0.55", "kwame@0.55"}},
      {"cc: legal, marta\n", {}, {"marta@0.55"}},
      {"Team: marta, kwame\n", {}, {"marta@0.55", "kwame@0.55"}},
      {"present: tom\n", {}, {}},
      {"to: tom, kwame\n", {}, {"kwame@0.55"}},
      {"present: mark, kwame\n", {}, {"kwame@0.55"}},
      {"Team: ops, dev, qa\n", {}, {}},
      {"to: finance, dev\n", {}, {}},
      {"present: all\n", {}, {}},
      {"apologies: none\n", {}, {}},
      {"present: everyone except ops\n", {}, {}},
      // A given name and where the person is from, under a label of people,
      // the label set in bold or italics or not.
      {"**Apologies:** Sue from payroll\n", {}, {"Sue@0.55"}},
      {"present: kate in finance\n", {}, {"kate@0.55"}},
      {"_Present:_ marta, kwame\n", {}, {"marta@0.55", "kwame@0.55"}},
      {"Apologies: Finance from Leeds\n", {}, {}},
      {"Team: Sue from payroll\n", {}, {}},
      // The person who handles a case; a team or a placeholder stays.
      {"handler: tom w\n", {}, {"tom w@0.60"}},
      {"Engineer: jasmine\n", {}, {"jasmine@0.55"}},
      {"created by: priya s\n", {}, {"priya s@0.60"}},
      {"handler: ops\n", {}, {}},
      {"Caseworker: unassigned\n", {}, {}},
      {"agent: team a\n", {}, {}},
  };
  for (const auto& c : lists) {
    auto s = state(c.text, c.persons);
    EXPECT_EQ(shown(*s, _lower_list_persons(s->st)), c.want) << c.text;
  }
  const std::vector<Case> prose = {
      {"ok thanks fiona, see you", {}, {"fiona@0.55"}},
      {"got it for fiona today", {}, {}},
      {"halvik sent it over for fiona today", {"halvik"}, {}},
      {"halvik for fiona", {"halvik"}, {"fiona@0.55"}},
      {"thanks team", {}, {}},
      // A listed short form of an English given name after a contact verb.
      {"spoke to kev about the refund", {}, {"kev@0.55"}},
      {"rang baz about the refund", {}, {"baz@0.55"}},
      {"spoke to everyone about the refund", {}, {}},
      {"rang round about the refund", {}, {}},
      // Bringing, meeting or naming someone: a given name or short form that
      // is no English word; ordinary words and English names stay.
      {"yes, 7pm at mine. bring dave if he's free", {}, {"dave@0.55"}},
      {"the agent (a guy called steve) hasn't replied", {}, {"steve@0.55"}},
      {"a woman named priya rang", {}, {"priya@0.55"}},
      {"I'll let nadia know", {}, {"nadia@0.55"}},
      {"let them know", {}, {}},
      {"let alone the rest", {}, {}},
      {"invite jenny too", {}, {"jenny@0.55"}},
      {"bring food", {}, {}},
      {"ask around first", {}, {}},
      {"a file called notes", {}, {}},
      {"a file named readme", {}, {}},
      {"see you then, tell me when", {}, {}},
      {"the match was called off", {}, {}},
      {"bring jack and the spare tyre", {}, {}},
      {"meet june deadlines", {}, {}},
      {"see will for the details", {}, {}},
      // A title in lower case before a listed name that is no English word.
      {"sick note from dr patel, back 21/03", {}, {"patel@0.55"}},
      {"spoke to mrs okafor about it", {}, {"okafor@0.55"}},
      {"a 200 ms delay", {}, {}},
      {"open it in ms word", {}, {}},
      {"mr bean was on", {}, {}},
      {"prof dev day is friday", {}, {}},
      // Sent to or done for someone, with their department or a day after:
      // a given name that is no English word.
      {"- sent the contract to fiona in finance", {}, {"fiona@0.55"}},
      {"- leaving drinks for sandra on friday @ the Crown", {}, {"sandra@0.55"}},
      {"passed it to kwame in hr", {}, {"kwame@0.55"}},
      {"cake for jo on monday", {}, {"jo@0.55"}},
      {"up to us on friday", {}, {}},
      {"sent to print", {}, {}},
      {"sent to finance", {}, {}},
      {"leaving drinks for everyone", {}, {}},
      {"sent to fiona in the morning", {}, {}},
      {"sent to will in finance", {}, {}},
      {"handed to grace on monday", {}, {}},
      {"moved to jan on friday", {}, {}},
      // A kinship title in lower case before a listed given name that is no
      // English word; before a word it stays.
      {"fyi aunty joyce is coming in at 3", {}, {"joyce@0.55"}},
      {"rang auntie joyce about her bloods", {}, {"joyce@0.55"}},
      {"my aunty is coming in at 3", {}, {}},
      {"get a nan bread with it", {}, {}},
      {"a cousin of mine", {}, {}},
      // Kin after a possessive, likewise.
      {"yes thats it. her daughter kerry will email from home", {}, {"kerry@0.55"}},
      {"my wife priya is unwell", {}, {"priya@0.55"}},
      {"his son callum starts monday", {}, {"callum@0.55"}},
      {"her son will be there", {}, {}},
      {"my partner mark the papers", {}, {}},
      {"their daughter is at school", {}, {}},
      {"my mum rang", {}, {}},
  };
  for (const auto& c : prose) {
    auto s = state(c.text, c.persons);
    EXPECT_EQ(shown(*s, _lower_prose_persons(s->st)), c.want) << c.text;
  }
  // An action item opened by a lower-case given name and "to" and a verb;
  // an English word opens one only where it leans to names ("raj", not
  // "mark" or "bill").
  const std::vector<Case> items = {
      {"Notes\n- tomasz to book the room\n", {}, {"tomasz@0.55"}},
      {"  * kev to chase the invoice\n", {}, {"kev@0.55"}},
      {"2. tomasz to send the minutes", {}, {"tomasz@0.55"}},
      {"Actions: raj to send the minutes\n", {}, {"raj@0.55"}},
      {"Action - raj to send the minutes\n", {}, {"raj@0.55"}},
      {"Notes: - tomasz to book the room\n\nNotes: Actions: raj to send it\n", {}, {"tomasz@0.55", "raj@0.55"}},
      {"Notes: tomasz to book the room\n", {}, {}},
      {"- tomasz to book the room", {"tomasz"}, {}},
      {"- make to order\n", {}, {}},
      {"- mark to review the draft\n", {}, {}},
      {"- bill to the customer\n", {}, {}},
      {"- tomasz to the office\n", {}, {}},
      {"- grace to follow\n", {}, {}},
      {"- due to rain\n", {}, {}},
      {"we sent tomasz to book it\n", {}, {}},
      // An item opened by a given name and a colon is about that person
      // when the name is no English word, month or weekday.
      {"standup\n- marta: finished the onboarding doc\n", {}, {"marta@0.55"}},
      {"kwame: reviewed the pricing sheet\n", {}, {"kwame@0.55"}},
      {"  * priya:\n", {}, {"priya@0.55"}},
      {"- docs: updated\n- infra: done\n- legal: waiting\n", {}, {}},
      {"- review: mark as done\nwill: see below\n- bill: paid\n", {}, {}},
      {"- summary: grace period ends\n", {}, {}},
      {"jan: 12 sales\nfri: off\n", {}, {}},
      {"note: marta said so\n", {}, {}},
      {"actions: raj to send the minutes\n", {}, {"raj@0.55"}},
  };
  for (const auto& c : items) {
    auto s = state(c.text, c.persons);
    EXPECT_EQ(shown(*s, _action_item_persons(s->st)), c.want) << c.text;
  }
  // A table's cell opens an item as a line does.
  auto table = state("Date,Notes\n2026-03-06,- tomasz to book the room\n2026-03-07,we sent tomasz to book it\n");
  const std::vector<Cell> cells = {{11, 21, U"Date"}, {22, 47, U"Notes"}, {48, 58, U"Date"}, {59, 84, U"Notes"}};
  table->st.cells = cells;
  EXPECT_EQ(shown(*table, _action_item_persons(table->st)), (Want{"tomasz@0.55"}));
}

// A lower-case given name opening a sentence, then a request put to it; the
// same word inside a sentence, an English word or a word that is never a
// name is no one addressed.
TEST(ProseFinders, LowerCaseNamesAddressedWithARequest) {
  const std::vector<Case> cases = {
      {"nadia can you cover the shift?", {}, {"nadia@0.55"}},
      {"ok. nadia can you cover the shift?", {}, {"nadia@0.55"}},
      {"I'll let her know! tomasz, could you send it", {}, {"tomasz@0.55"}},
      {"[09:05] <amelia_r> nadia would you check", {}, {"nadia@0.55"}},
      {"[09:05] amelia_r: kev pls send it", {}, {"kev@0.55"}},
      {"> nadia will you sign\n- raj please send it", {}, {"nadia@0.55", "raj@0.55"}},
      {"ask if nadia can you know", {}, {}},
      {"mark can you check", {}, {}},
      {"someone can you check", {}, {}},
      {"this please", {}, {}},
      {"fyi can you check", {}, {}},
      {"nadia can you cover", {"nadia"}, {}},
  };
  for (const auto& c : cases) {
    auto s = state(c.text, c.persons);
    EXPECT_EQ(shown(*s, _addressed_persons(s->st)), c.want) << c.text;
  }
}

TEST(ProseFinders, PayrollTravelAndPaymentRecords) {
  const std::vector<Case> paid = {
      {"Payroll run: Ingrid Halvik $2,310.00; Maren Stensby $2,145.50", {},
       {"Ingrid Halvik@0.55", "Maren Stensby@0.55"}},
      {"Groceries: Ingrid Halvik $2,310.00; Maren Stensby $2,145.50", {}, {}},
      {"Wages\nIngrid Halvik - 1,200.00\n", {}, {"Ingrid Halvik@0.55"}},
  };
  for (const auto& c : paid) {
    auto s = state(c.text, c.persons);
    EXPECT_EQ(shown(*s, _paid_list_persons(s->st)), c.want) << c.text;
  }
  const std::vector<std::pair<const char*, Want>> travel = {
      {"PASSENGER: HALVIK/INGRID MRS", {"HALVIK", "INGRID"}},
      {"PAX NAME: HALVIK/INGRID MAREN", {"HALVIK", "INGRID MAREN"}},
      {"HALVIK/INGRID", {}},
      {"ETICKET HALVIK/INGRID MR", {"HALVIK", "INGRID"}},
  };
  for (const auto& [text, want] : travel) {
    auto s = state(text);
    EXPECT_EQ(shown(*s, _travel_record_persons(s->text)), want) << text;
  }
  struct Pay {
    const char* text;
    Want persons;
    Want payees;
  };
  const std::vector<Pay> pays = {
      {"ZELLE FROM INGRID HALVIK +$120.00", {"INGRID HALVIK@0.60"}, {}},
      {"Transfer to J. Halvik ref 445", {"J. Halvik@0.60"}, {}},
      {"PAYMENT TO HALVIK CHAPEL", {}, {"HALVIK CHAPEL"}},
      {"ZELLE TO INGRID REF 22", {}, {}},
      // A bank statement's line: a transaction code, an initial and a family
      // name, then the amounts; a firm after the same codes keeps its name.
      {"12/03/2026 PAID TO S PATEL 45.00", {"S PATEL@0.60"}, {}},
      {"14/03/2026 DD S PATEL 120.00", {"S PATEL@0.60"}, {}},
      {"FASTER PAYMENT TO J OKAFOR 300.00", {"J OKAFOR@0.60"}, {}},
      {"  SO M KOWALSKI      50.00   1,204.10", {"M KOWALSKI@0.60"}, {}},
      {"14 MAR BGC R J HALVIK 80.00 CR", {"R J HALVIK@0.60"}, {}},
      {"14/03/2026 DD BRITISH GAS 64.00", {}, {}},
      {"PAID TO TESCO STORES 12.40", {}, {}},
      {"CARD PAYMENT TO AMAZON UK", {}, {}},
      {"DD E ON 64.00", {}, {}},
      {"SO M KOWALSKI ref 44 50.00", {}, {}},
      // In a delimited statement the party opens its cell, either way round,
      // and a reference may follow it there.
      {"03/10/2026,FPI,HALVIK I REF: BIRTHDAY,,25.00,1175.13", {"HALVIK I@0.60"}, {}},
      {"01/10/2026,FPO,O ADEBAYO-CLARKE RENT OCT,650.00,,1204.33", {"O ADEBAYO-CLARKE@0.60"}, {}},
      {"06/10/2026\tFPO\tWOJCIECHOWSKA A 20-45-77 63849102\t200.00", {"WOJCIECHOWSKA A@0.60"}, {}},
      {"01/10/2026,FPO O ADEBAYO-CLARKE RENT OCT,650.00", {"O ADEBAYO-CLARKE@0.60"}, {}},
      {"02/10/2026,DD,BRITISH GAS SERVICES,54.20,,1150.13", {}, {}},
      {"07/10/2026,BGC,NORTHGATE HOMES LTD SALARY,,1890.50", {}, {}},
      {"04/10/2026,SO,RENT A,120.00", {}, {}},
      {"Type: FPO\n\nDescription: O ADEBAYO-CLARKE RENT OCT\n\n", {"O ADEBAYO-CLARKE@0.60"}, {}},
      {"\"FPI\";\"HALVIK I\";\"25.00\"", {"HALVIK I@0.60"}, {}},
      {"x,FASTER PAYMENT O ADEBAYO-CLARKE", {"O ADEBAYO-CLARKE@0.60"}, {}},
      {"x,FPO HALVIK I REF BIRTHDAY", {"HALVIK I@0.60"}, {}},
      {"FPO O ADEBAYO-CLARKE RENT OCT", {}, {}},
      {"x,XFPO,O ADEBAYO-CLARKE", {}, {}},
      {"Type: FPO\n\nDescription: WOJCIECHOWSKA A 20-45-77 63849102\n\n", {"WOJCIECHOWSKA A@0.60"}, {}},
      {"Description: WOJCIECHOWSKA A 20-45-77 63849102\n\n", {"WOJCIECHOWSKA A@0.60"}, {}},
      {"Payee: K OKAFOR\nDescription: BRITISH GAS SERVICES\nDetails: RENT A", {"K OKAFOR@0.60"}, {}},
  };
  for (const auto& p : pays) {
    auto s = state(p.text);
    auto [persons, payees] = _payment_party_persons(s->st);
    EXPECT_EQ(shown(*s, persons), p.persons) << p.text;
    EXPECT_EQ(shown(*s, payees), p.payees) << p.text;
  }
}

TEST(ProseFinders, TransferSlotPayrollAndChatScansLoseNoMatch) {
  expect_scans_agree(_prose_scans(), {
      "ping sam about it\nthanks beatrice\ncc'd maria\nccd tom\nspoke  with anna\nfor  lily\n&  rose\nA&B bob\n"
      "Thanks anna\nloop in maria\nmet with kate\nmet kate\nasks anna\nemailed\tjon.\nfrom_x anna\nand\u00a0anna\n"
      "messaged bartholomew&and sue\nbring  dave\nnamed\tsteve\nmet\u00a0kate",
      "ZELLE FROM INGRID HALVIK +$120.00\nTransfer to J. Halvik ref 445\nBANK TRANSFER ref 9 TO Ann Lee\n"
      "Cash App to Bo Wu\nPAYMENT TO HALVIK CHAPEL\nE-TRANSFER from Ann Lee\nwire: to Ann Lee\nXPAYMENT TO Ann Lee",
      "14/03/2026 DD S PATEL 120.00\n  SO M KOWALSKI  50.00  1,204.10\n14 MAR BGC R J HALVIK 80.00 CR\r\n"
      "2026-03-15\tSTANDING ORDER A LEE 5.00\nXDD S PATEL 1.00\nDD S PATEL 1.00 x\nDD BRITISH GAS 64.00",
      "From: Halvik, Ingrid\nattn. Lee, Ann\nATTN: Lee, Ann\nsent to Paris, France\nreporter  \u00d8ye, \u00c5se\n"
      "for: wu, Bo\nCC:Lee, Ann\ndear Lee,  Ann\nbefore Lee, Ann\nto\u00a0Lee, Ann\nby _Lee, Ann",
      "Payroll run: Ingrid Halvik $2,310.00; Maren Stensby $2,145.50\nWages\nIngrid Halvik - 1,200.00\n"
      "\u2014 Ann Lee \u00a35\n-Bo Wu 12.50\nAnn Lee 3.00\nx Ann Lee 3.00",
      "[10:42] ingrid.h: see you\n10:43 Ingrid: ok\n  12/03/2024, 11:02 - Maren Stensby: done\n"
      "Ingrid Halvik, [11:05]\r\nAnn Lee, [12/03/2024, 9:05 PM]\n(10:46) Bo Wu: hi\nsay 10:47 Bo: no\n"
      "[09:02] <amelia_r> hi\n09:03 <Bo Wu> hi\n[09:04] <bo>hi\n<bo> hi",
  });
}

TEST(ProseFinders, ChatSendersAndInvertedSlots) {
  auto s = state(
      "[10:42] ingrid.h: see you\n10:43 Ingrid: ok\n10:44 System: restarted\n10:45 @maren: here\n"
      "12/03/2024, 11:02 - Maren Stensby: done\nIngrid Halvik, [11:05]\n");
  auto [persons, users] = _chat_speakers(s->st);
  EXPECT_EQ(shown(*s, persons), (Want{"Ingrid@0.60", "Maren Stensby@0.60", "Ingrid Halvik@0.60"}));
  EXPECT_EQ(shown(*s, users), (Want{"ingrid.h", "@maren"}));
  // A speaker in angle brackets after a time stamp (IRC) is a handle: a user
  // name unless it is a name as it stands. Markup, a mailbox, a bot and
  // brackets without a time stamp are no speaker.
  auto irc = state(
      "[09:02] <amelia_r> hi\n[09:03] <dpatterson> no\n[09:07] <nadia.k> yep\n09:08 <nadia> ok\n"
      "[09:09] <Nadia Kowalski> hi\n[09:10] <Dpatterson> hi\n[09:11] <br> x\n[09:12] <DIV> x\n"
      "[09:13] <a@b.com> x\n[09:14] <bot> built\n<gav> hi\n[09:15] <amelia_r>hi\n");
  auto [irc_persons, irc_users] = _chat_speakers(irc->st);
  EXPECT_EQ(shown(*irc, irc_persons), (Want{"nadia@0.60", "Nadia Kowalski@0.60"}));
  EXPECT_EQ(shown(*irc, irc_users), (Want{"amelia_r", "dpatterson", "nadia.k", "Dpatterson"}));
  const std::vector<Case> inverted = {
      {"From: Halvik, Ingrid", {}, {"Halvik, Ingrid@0.60"}},
      {"By: Halvik, Will", {}, {}},
      {"sent to Paris, France", {}, {}},
  };
  for (const auto& c : inverted) {
    auto st = state(c.text);
    EXPECT_EQ(shown(*st, _inverted_slot_names(st->st)), c.want) << c.text;
  }
}


// Whole texts through detection: every [[name]] is covered by a PERSON or
// USERNAME span, and no PERSON span touches a {{look-alike}}.
TEST(ProseDetection, RecordsLoseTheirNamesAndKeepTheirBrands) {
  const std::vector<const char*> texts = {
      "[10:42] [[ingrid.h]]: see you at the {{Harbour Arena}}\n[10:43] [[Maren]]: ok\n[10:44] System: restarted\n"
      "10:45 [[Tomas Brekke]]: who books the {{Fjord Bistro}}?\n",
      "BOOKING CONFIRMATION\nPASSENGER: [[HALVIK]]/[[INGRID]] MRS\nETICKET [[BREKKE]]/[[TOMAS]] MR\n"
      "Flight from {{Oslo Airport}} to {{Heathrow}}\n",
      "03/02  ZELLE FROM [[INGRID HALVIK]]  +$120.00\n03/04  Transfer to [[J. Oddvar]]  -$200.00\n"
      "03/05  Merchant: {{Blue Bottle}} #0421 Oakland  -$4.50\n",
      "STATEMENT\n12/03/2026  PAID TO [[S PATEL]]  45.00\n14/03/2026  DD [[S PATEL]]  120.00\n"
      "            SO [[M KOWALSKI]]  50.00\n            DD {{BRITISH GAS}}  64.00\n"
      "15/03/2026  PAID TO {{TESCO STORES}}  12.40\n            CARD PAYMENT TO {{AMAZON UK}}  9.99\n",
      "Payroll run for March\n[[Ingrid Halvik]] $2,310.00; [[Maren Stensby]] $2,145.50\n"
      "Office supplies: {{Staples Direct}} $120.00\n",
      "MINUTES\nPresent: [[Ingrid Halvik]], [[Maren Stensby]]\ncc: [[tomas brekke]], [[j. oddvar]]\n"
      "1. The {{Leeds Head Office}} lease and {{Appendix B}} were approved.\n[[INGRID HALVIK]]\nChair\n",
      "12/03/2024, 14:07 - [[Tom Okafor]]: yes, 7pm at mine. bring [[dave]] if he's free\n",
      "[10:02] [[jenny.cho]]: the contract for the {{Hallworth}} account is ready\n"
      "[10:03] [[jenny.cho]]: sure. fyi {{Hallworth}}'s contact is [[Bernard Ashby]] (bernard.ashby@hallworth.co.uk)\n",
      // An IRC log in lower case: handles, a short form and a given name
      // that are no English words; the chat shorthand stays.
      "[09:02] <[[amelia_r]]> has anyone heard from [[gav]]? he's not answering his phone\n"
      "[09:03] <[[dpatterson]]> no. his wife said he was at the hospital w/ his mum last night\n"
      "[09:05] <[[amelia_r]]> ok. I'll let [[nadia]] know. [[nadia]] can you cover [[gav]]'s shift?\n"
      "[09:07] <[[nadia.k]]> yep {{np}}. tell [[gav]] to take care x\n"
      "[09:30] <[[dpatterson]]> {{fyi}} [[gavin]]'s back tomorrow, his mum had a fall but she's ok\n"
      "[09:31] <bot> {{btw}} {{imo}} {{tbh}} {{asap}} {{eod}} {{wfh}} {{ooo}} {{lol}} {{thx}} {{pls}}\n",
  };
  for (const char* marked : texts) {
    std::u32string text;
    std::vector<Range> names, keeps;
    const std::u32string m = from_utf8(marked);
    for (size_t i = 0; i < m.size();) {
      const bool name = m.compare(i, 2, U"[[") == 0, keep = m.compare(i, 2, U"{{") == 0;
      if (!name && !keep) {
        text += m[i++];
        continue;
      }
      const size_t close = m.find(name ? U"]]" : U"}}", i + 2);
      const size_t at = text.size();
      text += m.substr(i + 2, close - i - 2);
      (name ? names : keeps).emplace_back(at, text.size());
      i = close + 2;
    }
    const std::vector<Span> spans = detect(text);
    for (auto [a, b] : names) {
      const bool covered = std::any_of(spans.begin(), spans.end(), [&](const Span& sp) {
        return (sp.etype() == "PERSON" || sp.etype() == "USERNAME") && sp.start() <= a && b <= sp.end();
      });
      EXPECT_TRUE(covered) << to_utf8(text.substr(a, b - a)) << " left in\n" << to_utf8(text);
    }
    for (const Span& sp : spans)
      for (auto [a, b] : keeps)
        EXPECT_FALSE(sp.etype() == "PERSON" && sp.start() < b && a < sp.end())
            << to_utf8(text.substr(a, b - a)) << " taken for a person in\n" << to_utf8(text);
  }
}

}  // namespace
}  // namespace tw::detail
