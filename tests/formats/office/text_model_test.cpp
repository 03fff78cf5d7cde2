// The text model: replacements cut back over runs so that formatting stays
// where it was, and plans written into segments around fixed separators.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "core/text.h"
#include "formats/contract/tasks.h"
#include "formats/office/text_model.h"
#include "formats/office/xml.h"

namespace tw::office {
namespace {

// The lens of a case add up to its original's length, and the expected pieces joined give back the
// whole replacement, one piece per run. With equal word counts a cut inside a word is scaled
// within that word: "Berg" cut 2 of 4 puts the cut of "Lindholm" at 4 of 8, giving "Lind" and
// "holm". With unequal counts the whole text is scaled: "A B" cut 1 of 3 cuts "Xavier" at 2 of 6.
TEST(SplitRep, CutsFollowWordsAndProportions) {
  struct Case {
    std::u32string orig;
    std::vector<size_t> lens;
    std::u32string rep;
    std::vector<std::u32string> pieces;
  } cases[] = {
      // A bold given name: the cut stays between the words.
      {U"Anna Berg", {5, 4}, U"Maja Lind", {U"Maja ", U"Lind"}},
      {U"Anna Berg", {4, 5}, U"Maja Lindholm", {U"Maja", U" Lindholm"}},
      // A surname cut by a change of formatting keeps a piece of the stand-in in each run.
      {U"Anna Berg", {5, 2, 2}, U"Maja Lindholm", {U"Maja ", U"Lind", U"holm"}},
      {U"Berg", {1, 3}, U"Lindholm", {U"Li", U"ndholm"}},
      {U"Berg", {3, 1}, U"Li", {U"L", U"i"}},
      // Different word counts: proportional.
      {U"Anna Berg", {5, 4}, U"Jo", {U"J", U"o"}},
      {U"A B", {1, 2}, U"Xavier", {U"Xa", U"vier"}},
      {U"Anna", {4}, U"Maja", {U"Maja"}},
  };
  // The replacement's length labels a failure because an ostream cannot print a u32string.
  for (const Case& c : cases) EXPECT_EQ(split_rep(c.orig, c.lens, c.rep), c.pieces) << c.rep.size();
}

// The segments of `unit` point at nodes owned by `doc` and at `dirty` in this same object. It has
// to stay at one address while they are in use, which is why paragraph() hands it out in a
// unique_ptr.
struct Paragraph {
  Doc doc;
  Unit unit;
  std::set<std::string> dirty;
};

// A paragraph of runs; "\t" stands for a fixed tab between runs.
std::unique_ptr<Paragraph> paragraph(const std::vector<std::string>& runs) {
  std::string xml = "<w:p xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  // Run texts go into the XML unescaped, so a caller may not pass "&" or "<".
  for (const auto& r : runs) xml += r == "\t" ? "<w:r><w:tab/></w:r>" : "<w:r><w:t>" + r + "</w:t></w:r>";
  xml += "</w:p>";
  auto p = std::make_unique<Paragraph>();
  p->doc = parse_xml(xml);
  // The XML is built without white space between elements, so each child of the root is a run and
  // its first child is the tab or text element. An indented document would put text nodes in this
  // walk.
  for (xmlNode* r = xmlDocGetRootElement(p->doc.get())->children; r; r = r->next) {
    xmlNode* t = r->children;
    Seg s;
    // A tab gets fixed text and no element to write to; a text run gets its element, through which
    // apply_unit changes the document.
    if (local(t) == "tab") s.fixed = U"\t";
    else s.el = t;
    s.part = "word/document.xml";
    s.dirty = &p->dirty;
    p->unit.segs.push_back(s);
  }
  // Finalize only after the last segment is in: the offsets given to apply_unit run over all
  // segments, and a tab counts as one character.
  p->unit.finalize();
  return p;
}

// Reads the runs from the XML tree and not from the unit, so a test sees what was really written
// to the document.
std::vector<std::string> run_texts(const Paragraph& p) {
  std::vector<std::string> out;
  for (xmlNode* r = xmlDocGetRootElement(p.doc.get())->children; r; r = r->next)
    out.push_back(local(r->children) == "tab" ? "\t" : element_text(r->children));
  return out;
}

TEST(ApplyUnit, WritesAroundFixedSeparatorsAndKeepsBlanks) {
  auto p = paragraph({"Dear ", "Anna", "\t", "Berg", ", welcome"});
  std::map<std::string, long long> stats;
  // The unit reads "Dear Anna\tBerg, welcome", so 5 to 14 covers "Anna", the tab and "Berg".
  // Without the tab, four of eight characters lie in the first run, and half of the 13 in "Maja
  // Lindholm", rounded down, gives it six: "Maja L".
  ASSERT_TRUE(apply_unit(p->unit, {{5, 14, U"Anna\tBerg", U"Maja Lindholm", "PERSON"}}, stats));
  // The tab is no part of the replaced text: "AnnaBerg" is cut in proportion.
  EXPECT_EQ(run_texts(*p), (std::vector<std::string>{"Dear ", "Maja L", "\t", "indholm", ", welcome"}));
  // One replacement counts once under its type, though it was written into two runs.
  EXPECT_EQ(stats["PERSON"], 1);
  EXPECT_EQ(p->dirty, std::set<std::string>{"word/document.xml"});

  auto q = paragraph({"Name:", "Anna"});
  ASSERT_TRUE(apply_unit(q->unit, {{5, 9, U"Anna", U" Maja ", "PERSON"}}, stats));
  xmlNode* t = xmlDocGetRootElement(q->doc.get())->children->next->children;
  // The attribute is looked up by its namespace, not by its prefix. The value returned is a copy
  // that the caller has to free.
  xmlChar* space = xmlGetNsProp(t, reinterpret_cast<const xmlChar*>("space"),
                                reinterpret_cast<const xmlChar*>("http://www.w3.org/XML/1998/namespace"));
  ASSERT_NE(space, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(space), "preserve");
  xmlFree(space);

  // With nothing to replace, apply_unit returns false and the part is not marked dirty.
  auto r = paragraph({"nothing here"});
  EXPECT_FALSE(apply_unit(r->unit, {}, stats));
  EXPECT_TRUE(r->dirty.empty());
}

// Four wants lead to two plan calls: the repeated text is read once, and "--" is not read at all.
// A prefix is read along with its text, but finds inside it are not handed out.
TEST(Planner, PlansEachTextOnceAndDropsPrefixFinds) {
  int calls = 0;
  OfficeEngine engine;
  engine.plan = [&](std::u32string_view text) {
    ++calls;
    std::vector<Replacement> out;
    for (std::u32string name : {U"Anna Berg", U"Tomas"}) {
      size_t at = text.find(name);
      if (at != std::u32string_view::npos) out.emplace_back(at, at + name.size(), name, U"X", "PERSON");
    }
    return out;
  };
  Planner planner(engine);
  planner.want(U"Anna Berg signed");
  planner.want(U"Anna Berg signed");
  planner.want(U"it", U"Tomas: ");
  planner.want(U"--");  // nothing worth planning
  planner.run();
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(planner.reps(U"Anna Berg signed").size(), 1u);
  // "Tomas" lies wholly in the prefix, so no replacement is left for "it". hit() still reports
  // that the reading found something.
  EXPECT_TRUE(planner.reps(U"it", U"Tomas: ").empty());
  EXPECT_TRUE(planner.hit(U"it", U"Tomas: "));
}

TEST(Planner, ShortTextsArePlannedInBatchesAndSplitBackByMember) {
  std::vector<std::u32string> joined;
  OfficeEngine engine;
  engine.plan = [&](std::u32string_view text) {
    joined.emplace_back(text);
    std::vector<Replacement> out;
    size_t at = 0;
    // Every "Berg" has to be reported, since one call may carry many joined members, each with its
    // own.
    while ((at = text.find(U"Berg", at)) != std::u32string_view::npos) {
      out.emplace_back(at, at + 4, U"Berg", U"Lind", "PERSON");
      at += 4;
    }
    // A find that runs over the separator between two members.
    if (size_t x = text.find(U"ends\n\nstarts"); x != std::u32string_view::npos)
      out.emplace_back(x, x + 12, U"ends\n\nstarts", U"Y", "PERSON");
    // The find over the separator was added last; sorting puts it back in text order.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.start() < b.start(); });
    return out;
  };
  std::vector<std::u32string> texts;
  // Only 26 different texts come out of these 300, yet each index must get its own plan. In "row a
  // by Berg" the name starts at offset 9.
  for (int i = 0; i < 300; ++i) texts.push_back(U"row " + std::u32string(1, U'a' + i % 26) + U" by Berg");
  texts.push_back(U"two\nlines Berg");
  texts.push_back(U"it ends");
  texts.push_back(U"starts here");
  auto plans = plan_batched(engine, texts);
  ASSERT_EQ(plans.size(), texts.size());
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(plans[i].size(), 1u) << i;
    // Offsets count from the start of the member's own text, not from the start of the batch it
    // was read in.
    EXPECT_EQ(plans[i][0].start, 9u);
  }
  EXPECT_LT(joined.size(), 40u);  // batched, not one call a text
  // A text with a line break of its own is sent alone, as the exact match in `joined` below shows.
  EXPECT_EQ(plans[300].size(), 1u);
  // Both members the find crossed were planned alone.
  EXPECT_NE(std::find(joined.begin(), joined.end(), U"it ends"), joined.end());
  EXPECT_NE(std::find(joined.begin(), joined.end(), U"starts here"), joined.end());
  EXPECT_NE(std::find(joined.begin(), joined.end(), U"two\nlines Berg"), joined.end());
}

// A pool of four threads, as a run with four file threads and one file.
class FourThreads : public TaskPool {
 public:
  // Threads draw task indexes from one shared counter, so each task runs once, on whichever thread
  // is free. All helpers are joined before the return, because they use `tasks` and `next` by
  // reference. Tasks must not throw: an exception leaving a helper thread ends the process.
  void run(std::vector<Task>& tasks) override {
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i = next++; i < tasks.size(); i = next++) tasks[i]();
    };
    std::vector<std::thread> helpers;
    // Counting starts at 1 because the calling thread is the fourth worker.
    for (int t = 1; t < threads(); ++t) helpers.emplace_back(work);
    work();
    for (auto& h : helpers) h.join();
  }
  int threads() const override { return 4; }
  std::optional<std::string> table_split() const override { return std::nullopt; }
};

TEST(Planner, BatchesArePlannedOnThePoolsThreadsWithThePlansOfOneThread) {
  std::mutex lock;
  std::set<std::thread::id> threads;
  OfficeEngine engine;
  engine.plan = [&](std::u32string_view text) {
    {
      // The lock guards the set of thread ids and is released before the sleep below. Held any
      // longer, it would make the readings run one after another.
      std::lock_guard g(lock);
      threads.insert(std::this_thread::get_id());
    }
    std::vector<Replacement> out;
    for (size_t at = text.find(U"Berg"); at != std::u32string_view::npos; at = text.find(U"Berg", at + 4))
      out.emplace_back(at, at + 4, U"Berg", U"Lind", "PERSON");
    // Marks the seven characters "\n\nrow 1" when rows 1001 and 1002 are neighbours in a batch. A
    // find over a separator has both members planned alone, so that path is compared between one
    // thread and four as well.
    if (size_t x = text.find(U"Berg\n\nrow 1002"); x != std::u32string_view::npos)
      out.emplace_back(x + 4, x + 11, U"\n\nrow 1", U"Y", "PERSON");  // runs over a separator
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // long enough for every thread to take a task
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.start() < b.start(); });
    return out;
  };
  std::vector<std::u32string> texts;
  // Every fiftieth text holds a line break and so cannot join a batch; single and batched readings
  // are mixed.
  for (int i = 0; i < 3000; ++i)
    texts.push_back(i % 50 == 0 ? U"note\nBerg " + from_utf8(std::to_string(i)) : U"row " + from_utf8(std::to_string(i)) + U" Berg");
  auto alone = plan_batched(engine, texts);
  EXPECT_EQ(threads.size(), 1u);
  // Emptied so that the last check counts only the threads of the pooled run.
  threads.clear();
  FourThreads pool;
  // From here plan_batched uses the pool. The pool is declared first so that it outlives the scope
  // that points to it.
  TaskPoolScope scope(&pool);
  EXPECT_EQ(plan_batched(engine, texts), alone);
  EXPECT_GT(threads.size(), 1u);
}

TEST(Planner, ColumnSamplesArePlannedOnThePoolsThreadsWithTheReadingsOfOneThread) {
  std::mutex lock;
  std::set<std::thread::id> threads;
  // Counted under the same lock as the thread ids, as several threads call plan at once.
  size_t calls = 0;
  OfficeEngine engine;
  engine.plan = [&](std::u32string_view text) {
    {
      std::lock_guard g(lock);
      threads.insert(std::this_thread::get_id());
      ++calls;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // long enough for every thread to take a task
    std::vector<Replacement> out;
    if (text.find(U' ') != std::u32string_view::npos) out.emplace_back(0, text.size(), std::u32string(text), U"X", "PERSON");
    return out;
  };
  // Depends on the value alone, so two readings of the column can be compared for equality.
  engine.replace_value = [](std::u32string_view v, std::string_view) { return U"Lund" + std::u32string(v); };
  // One column of 676 full names: judged by a sample of its cells.
  std::vector<std::u32string> names;
  // The names all differ, so the low number of calls cannot come from equal texts being read once.
  for (char32_t a = U'a'; a <= U'z'; ++a)
    for (char32_t b = U'a'; b <= U'z'; ++b) names.push_back(std::u32string(U"Ann") + a + U" Ber" + b);
  // Each reading builds a new Planner; a kept one could answer the second time from the plans of
  // the first.
  auto read = [&] {
    Planner planner(engine);
    for (const auto& n : names) planner.want(n, U"", ColumnId{3});
    planner.run();
    std::vector<std::vector<Rep>> out;
    for (const auto& n : names) out.push_back(planner.reps(n));
    return out;
  };
  auto alone = read();
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_LT(calls, 100u);  // the samples alone were read
  ASSERT_FALSE(alone[0].empty());
  threads.clear();
  FourThreads pool;
  TaskPoolScope scope(&pool);
  EXPECT_EQ(read(), alone);
  EXPECT_GT(threads.size(), 1u);
}

// Read alone, the text gives only "Anna"; read after "Dear all" it also gives "Harbour" and
// "Okafor". Of the two that need the context, the one name_word accepts is kept and "Harbour" is
// dropped.
TEST(Planner, StoryReadingsKeepNameWordsTheContextAloneFound) {
  OfficeEngine engine;
  // With the line before it, every capitalised word after "Dear" reads as a person.
  engine.plan = [](std::u32string_view text) {
    std::vector<Replacement> out;
    bool story = text.find(U"Dear") != std::u32string_view::npos;
    for (std::u32string w : {U"Harbour", U"Okafor", U"Anna"}) {
      size_t at = text.find(w);
      if (at == std::u32string_view::npos || (!story && w != U"Anna")) continue;
      out.emplace_back(at, at + w.size(), w, U"X", "PERSON");
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.start() < b.start(); });
    return out;
  };
  engine.name_word = [](std::u32string_view w) { return w != U"Harbour"; };
  Planner planner(engine);
  // The leading STORY character marks the prefix as story context, unlike the plain prefix "Tomas:
  // " used above.
  std::u32string prefix = std::u32string(1, STORY) + U"Dear all\n";
  planner.want(U"Harbour meets Okafor and Anna", prefix);
  planner.run();
  std::vector<std::u32string> found;
  for (const Rep& r : planner.reps(U"Harbour meets Okafor and Anna", prefix)) found.push_back(r.original);
  EXPECT_EQ(found, (std::vector<std::u32string>{U"Okafor", U"Anna"}));
}

// Texts that open with the company keep their whole address, even where both readings find a
// person in it. After a person's name, "17 Orchard Rise" is planned although neither reading lists
// it, while "Marlow Ridge", found by the bare reading alone, stays.
TEST(Planner, CompanyAddressesStayAndAPersonsStreetLineIsReplaced) {
  // Each reading finds the values listed for it; a story reading is told by
  // its context line.
  struct Case {
    std::u32string text;
    std::vector<std::pair<std::u32string, std::string>> story, bare;
    std::vector<std::u32string> planned;  // originals of the merged plan
  } cases[] = {
      {U"Brackenfield Surveys Ltd\n229 Conway Hollow\nMarlow Ridge, OR 97035",
       {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}},
       {{U"Conway Hollow", "PERSON"}, {U"Marlow Ridge", "PERSON"}},
       {}},
      // The street is kept in the context reading; the bare reading's part of it stays out too.
      {U"Brackenfield Surveys Ltd, 229 Conway Hollow Road, Marlow Ridge, OR 97035",
       {{U"Conway Hollow", "PERSON"}},
       {{U"Conway", "PERSON"}},
       {}},
      {U"Anna Berg\nMarlow Ridge, OR 97035",
       {{U"Anna Berg", "PERSON"}},
       {{U"Anna Berg", "PERSON"}, {U"Marlow Ridge", "PERSON"}},
       {U"Anna Berg"}},
      {U"Anna Berg\n17 Orchard Rise\nWestbury, OR 97035",
       {{U"Anna Berg", "PERSON"}, {U"Westbury", "CITY"}},
       {{U"Anna Berg", "PERSON"}, {U"Westbury", "CITY"}},
       {U"Anna Berg", U"17 Orchard Rise", U"Westbury"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    OfficeEngine engine;
    engine.plan = [&](std::u32string_view text) {
      // Matches only if the text handed to plan begins with the context line itself, without the
      // STORY character.
      bool story = text.starts_with(U"Dear all\n");
      std::vector<Replacement> out;
      for (const auto& [v, t] : story ? c.story : c.bare) {
        // Each value listed in a case has to occur in its text, as the position is used without a
        // check for npos.
        size_t at = text.find(v);
        out.emplace_back(at, at + v.size(), v, U"X", t);
      }
      std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.start() < b.start(); });
      return out;
    };
    engine.replace_value = [](std::u32string_view, std::string_view) { return std::u32string(U"5 Elm Row"); };
    // Every word passes as a name here, so a find missing from the plan was not dropped by the
    // word check.
    engine.name_word = [](std::u32string_view) { return true; };
    Planner planner(engine);
    std::u32string prefix = std::u32string(1, STORY) + U"Dear all\n";
    planner.want(c.text, prefix);
    planner.run();
    std::vector<std::u32string> planned;
    for (const Rep& r : planner.reps(c.text, prefix)) planned.push_back(r.original);
    EXPECT_EQ(planned, c.planned);
  }
}

TEST(Xml, EntityDeclarationsAreRefusedAndHeadsKept) {
  std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;\">]>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">&lol2;</w:document>";
  EXPECT_THROW(parse_xml(bomb), EntityDeclared);
  // Inside CDATA a DOCTYPE is plain text and declares nothing.
  EXPECT_FALSE(declares_entities("<?xml version=\"1.0\"?><a><![CDATA[<!DOCTYPE x [<!ENTITY y \"z\">]>]]></a>"));
  // Malformed XML gives a null document, whereas a declared entity throws.
  EXPECT_EQ(parse_xml("<a><b></a>"), nullptr);

  // The byte E9 is "é" in windows-1252 and would not be valid UTF-8 here, so the declared encoding
  // has to win over the byte order mark in front.
  std::string cp = "\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?>\r\n<a>caf\xE9</a>";
  Doc d = parse_xml(cp);
  ASSERT_NE(d, nullptr);
  // The source bytes are passed along with the tree so that the head can be kept: byte order mark,
  // single quotes and CRLF come back unchanged. The body is written in the declared encoding,
  // again as the single byte E9.
  std::string out = serialize_xml(d.get(), cp);
  EXPECT_EQ(out.substr(0, out.find("<a>")), "\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?>\r\n");
  EXPECT_NE(out.find("caf\xE9"), std::string::npos);
  std::string plain = "<a x=\"1\">t &amp; u</a>";
  Doc p = parse_xml(plain);
  // Compares only as many bytes as the source has, so anything written after the root, such as a
  // line end, is left open.
  EXPECT_EQ(serialize_xml(p.get(), plain).substr(0, plain.size()), plain);
}

}  // namespace
}  // namespace tw::office
