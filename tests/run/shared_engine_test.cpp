// The shared engine: composed forms, case work, memory of values, threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "formats/contract/liveness.h"
#include "run/shared_engine.h"
#include "run/text_views.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

std::u32string fake(std::u32string_view v, std::string_view t) { return Pseudonymizer(test::TEST_KEY).replace(v, t); }

// The packed map of values seen answers as a list of (key, value) pairs in
// order of first addition, with removal, through many additions, removals
// and additions again of keys with any code points.
TEST(SeenMap, AnswersAsAnOrderedListOfFirstValues) {
  // Eight letters, among them a lone surrogate and a value one past the last Unicode code point,
  // so a packed form that assumes valid text would lose or merge keys.
  const std::u32string letters = std::u32string(U"aB\u00E9 \uF780\U0001F600") + char32_t{0xD800} + char32_t{0x110000};
  const std::vector<std::string> types{"PERSON", "EMAIL", "PHONE"};
  // A fixed seed, so that a failing step comes back at the same place in the next run.
  std::mt19937 rng(11);
  SeenMap seen;
  std::vector<std::pair<std::u32string, std::string>> want;
  // Runs parallel to `want` and must be erased and extended with it; the serials later tell which
  // entries came after the mark.
  std::vector<unsigned long long> serials;  // per entry of `want`
  unsigned long long next = 0, mark = 0;
  auto at = [&](const std::u32string& k) {
    return std::find_if(want.begin(), want.end(), [&](const auto& e) { return e.first == k; });
  };
  for (int step = 0; step < 20000; ++step) {
    std::u32string k;
    // Keys of one to three letters out of eight give 8 + 64 + 512 = 584 possible keys, so 20000
    // steps hit the same keys again and again: repeats, removals and additions after a removal.
    for (size_t n = 1 + rng() % 3; n; --n) k += letters[rng() % letters.size()];
    if (rng() % 4 == 0) {
      auto it = at(k);
      // Erasing must also report whether the key was there, so absent keys are erased on purpose.
      ASSERT_EQ(seen.erase(k), it != want.end());
      if (it != want.end()) {
        serials.erase(serials.begin() + (it - want.begin()));
        want.erase(it);
      }
    } else {
      const std::string& t = types[rng() % types.size()];
      bool fresh = at(k) == want.end();
      // Adding a known key returns false and keeps its first type, even when `t` differs; the
      // look-up at the end of the step would show an overwritten type.
      ASSERT_EQ(seen.add(k, t), fresh);
      // A key added again after its removal goes to the end with a new serial, not back to its old
      // place.
      if (fresh) want.emplace_back(k, t), serials.push_back(next++);
    }
    // Taken after this step's change, at steps 0, 5000, 10000 and 15000; the last mark is the one
    // checked below. Setting `next` to it keeps the model's serials in step with the map's own
    // numbers.
    if (step % 5000 == 0) mark = seen.mark(), next = mark;
    const std::string* found = seen.find(k);
    auto it = at(k);
    ASSERT_EQ(found != nullptr, it != want.end());
    if (found) ASSERT_EQ(*found, it->second);
  }
  ASSERT_EQ(seen.size(), want.size());
  auto all = seen.items();
  EXPECT_EQ(std::vector<SeenMap::Item>(all.begin(), all.end()), want);
  std::vector<SeenMap::Item> since;
  for (size_t i = 0; i < want.size(); ++i)
    if (serials[i] >= mark) since.push_back(want[i]);
  // Must hold the surviving entries added since the mark, in order; one added and erased since
  // then is in neither list.
  auto delta = seen.added_since(mark);
  EXPECT_EQ(std::vector<SeenMap::Item>(delta.begin(), delta.end()), since);
  const SeenMap copy = seen;  // the run's values after the name pass are a copy
  // Changes the original only: the copy must not share storage that a later addition reaches.
  seen.add(U"later", "PERSON");
  EXPECT_EQ(copy.find(U"later"), nullptr);
  auto copied = copy.items();
  EXPECT_EQ(std::vector<SeenMap::Item>(copied.begin(), copied.end()), want);
}

TEST(SharedEnginePlan, DecomposedNameIsPlannedComposedAndWrittenDecomposed) {
  test::ListEngine engine({{U"Ren\u00e9", "PERSON"}});
  SharedEngine shared(engine);
  // The text spells the last letter as "e" plus a combining accent, while the engine lists the
  // name with one composed character, so it matches only after composing.
  auto plan = shared.plan(U"to Rene\u0301.");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].start(), 3u);
  // Places count in the text as it was passed in: the name fills 3 to 8, five code points, though
  // its composed form has four. Offsets of the composed text would cut off the accent.
  EXPECT_EQ(plan[0].end(), 8u);
  EXPECT_EQ(plan[0].replacement(), nfd(fake(U"Ren\u00e9", "PERSON")));
  // The run remembers the composed form, so both spellings share one entry.
  EXPECT_EQ(*shared.seen.find(U"Ren\u00e9"), "PERSON");
}

TEST(SharedEnginePlan, DocumentTypeWordsAreCutFromPersonAndTownItems) {
  test::ListEngine engine({{U"Mahnung Kessler", "PERSON"}, {U"Lebenslauf", "PERSON"}, {U"Vollmacht Leipzig", "CITY"}});
  SharedEngine shared(engine);
  auto plan = shared.plan(U"Mahnung Kessler, Lebenslauf, Vollmacht Leipzig");
  // Three listed items give two replacements: the document word is cut from the first and the
  // last, and "Lebenslauf" has nothing left once it is cut.
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].original(), U"Kessler");
  EXPECT_EQ(plan[0].replacement(), fake(U"Kessler", "PERSON"));
  EXPECT_EQ(plan[1].original(), U"Leipzig");
  EXPECT_EQ(shared.spans(U"Lebenslauf").size(), 0u);
}

// Counts how often the shared engine passes a plan on, which tells a remembered answer from a new
// one. The counter is a plain int, so this engine is for tests with one thread.
struct CountingEngine : test::ListEngine {
  using ListEngine::ListEngine;
  int plans = 0;
  std::vector<Replacement> plan(std::u32string_view text) override {
    ++plans;
    return ListEngine::plan(text);
  }
};

TEST(SharedEnginePlan, TextsOfSixteenCharactersAreMemoised) {
  CountingEngine engine({{U"anna17", "PERSON"}});
  SharedEngine shared(engine);
  shared.plan(U"fifteen anna17.");
  shared.plan(U"fifteen anna17.");
  // This text has 15 characters, one under the limit, so both calls reach the engine.
  EXPECT_EQ(engine.plans, 2);
  auto first = shared.plan(U"sixteen: anna17.");
  auto again = shared.plan(U"sixteen: anna17.");
  // With 16 characters the first call adds one plan and the second is answered from memory: 2 + 1
  // = 3.
  EXPECT_EQ(engine.plans, 3);
  EXPECT_EQ(again, first);  // places, originals, stand-ins and types
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].original(), U"anna17");
  shared.remember(U"anna17", "USERNAME");
  // A later type does not displace the first one, here the type the plan gave.
  EXPECT_EQ(*shared.seen.find(U"anna17"), "PERSON");
}

TEST(SharedEngineReplaceValue, LowerCaseNameTakesTheStandInOfItsCapitalisedForm) {
  test::ListEngine engine({});
  SharedEngine shared(engine);
  shared.remember(U"Anna Berg", "PERSON");
  // Both spellings lead to the same made-up name, differing only in case, so a reader of the copy
  // can still tell that they mean one person.
  EXPECT_EQ(shared.replace_value(U"anna berg", "PERSON"), to_lower(fake(U"Anna Berg", "PERSON")));
  EXPECT_EQ(shared.replace_value(U"Anna Berg", "PERSON"), fake(U"Anna Berg", "PERSON"));
}

TEST(SharedEngineReplaceValue, DottedNameKeepsItsDotsWhenTheWordCountsMatch) {
  test::ListEngine engine({});
  SharedEngine shared(engine);
  std::u32string spaced = fake(U"Anna Berg", "PERSON");
  std::u32string got = shared.replace_value(U"anna.berg", "PERSON");
  if (std::count(spaced.begin(), spaced.end(), U' ') == 1) {
    std::replace(spaced.begin(), spaced.end(), U' ', U'.');
    EXPECT_EQ(got, to_lower(spaced));
  } else {
    EXPECT_EQ(got, to_lower(fake(U"Anna.Berg", "PERSON")));
  }
}

TEST(SharedEnginePersons, RunNamesAndFullNamesATableReveals) {
  test::ListEngine engine({});
  SharedEngine shared(engine);
  shared.remember(U"Anna Berg", "PERSON");
  shared.remember(U"Anna", "PERSON");
  shared.remember(U"anna@x.org", "EMAIL");
  shared.name_values.add(U"Boris Lind", "PERSON");
  // Reads only `name_values`; persons remembered from texts do not show up here.
  EXPECT_EQ(shared.file_name_persons(), std::vector<std::u32string>{U"Boris Lind"});
  // Joins both stores but leaves out the e-mail address and the one-word "Anna", which is no full
  // name.
  EXPECT_EQ(shared.run_person_names(), (std::vector<std::u32string>{U"Anna Berg", U"Boris Lind"}));
  shared.remember_person(U"Cara Holm");
  EXPECT_EQ(*shared.seen.find(U"Cara Holm"), "PERSON");
  shared.remember(U"Dana Roe", "USERNAME");
  shared.remember_person(U"Dana Roe");  // a value the run knows keeps its first type
  EXPECT_EQ(*shared.seen.find(U"Dana Roe"), "USERNAME");
}

TEST(SharedEngineFiles, EachThreadSeesOnlyItsOwnFilesPersons) {
  test::ListEngine engine({{U"Anna", "PERSON"}, {U"Boris", "PERSON"}});
  SharedEngine shared(engine);
  // This thread has opened no file, so it has no persons of its own.
  EXPECT_TRUE(shared.file_persons().empty());
  std::set<std::u32string> first, second;
  std::thread a([&] {
    live_begin("a.txt");
    shared.plan(U"Anna and Boris");
    // A value the handler dropped again is no longer the file's person.
    shared.forget(U"Boris");
    EXPECT_EQ(shared.seen.find(U"Boris"), nullptr);
    first = shared.file_persons();
    live_end("a.txt");
  });
  // Must end before the second thread starts: that one plans "Boris" into the run-wide values, and
  // the check above that he is forgotten would then depend on timing.
  a.join();
  std::thread b([&] {
    live_begin("b.txt");
    shared.plan(U"Boris");
    second = shared.file_persons();
    // Drops the file's persons while the file is still open, hence the copy taken into `second`
    // beforehand.
    shared.forget_file("b.txt");
    EXPECT_TRUE(shared.file_persons().empty());
    live_end("b.txt");
  });
  b.join();
  EXPECT_EQ(first, std::set<std::u32string>{U"Anna"});
  EXPECT_EQ(second, std::set<std::u32string>{U"Boris"});
}

// Detection that waits until `expected` threads are inside it at once (or
// gives up after a while), so a test can tell whether plans run in parallel.
struct MeetingEngine : test::ListEngine {
  using ListEngine::ListEngine;
  int expected = 2;
  std::atomic<int> inside{0};
  // Stays true once set. Without it, the first thread to leave would lower `inside` to 1 and the
  // other, still in its loop, would wait out the whole time.
  std::atomic<bool> met{false};
  std::vector<Span> detected(std::u32string_view text) override {
    ++inside;
    // The limit turns detection that runs one thread at a time into a failed check instead of a
    // test that hangs.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!met && inside.load() < expected && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (inside.load() >= expected) met = true;
    --inside;
    return ListEngine::detected(text);
  }
};

TEST(SharedEngineThreads, DetectionOfTwoFilesRunsAtOnce) {
  MeetingEngine engine({{U"Anna", "PERSON"}});
  SharedEngine shared(engine);
  // One thread enters through plan and the other through spans, with different texts, so neither
  // can be answered from what was remembered for the other.
  std::thread a([&] { shared.plan(U"first text by Anna"); });
  std::thread b([&] { shared.spans(U"second text by Anna"); });
  a.join();
  b.join();
  EXPECT_TRUE(engine.met) << "one thread's detection waited for the other's";
  EXPECT_EQ(*shared.seen.find(U"Anna"), "PERSON");
}

TEST(SharedEngineThreads, ManyThreadsMakeTheStandInsOneThreadMakes) {
  std::vector<std::pair<std::u32string, std::string>> values;
  std::vector<std::u32string> texts;
  for (int i = 0; i < 40; ++i) {
    values.emplace_back(U"Person" + from_utf8(std::to_string(i)), "PERSON");
    values.emplace_back(U"ref-" + from_utf8(std::to_string(i)), "ID_NUMBER");
    // Text 3, for example, names Person3, Person21 and ref-3. Names recur across texts, so threads
    // ask for the same value while working on different texts.
    texts.push_back(U"A letter from Person" + from_utf8(std::to_string(i)) + U" and Person" +
                    from_utf8(std::to_string((i * 7) % 40)) + U", ref-" +
                    from_utf8(std::to_string(i)) + U".");
  }
  test::ListEngine one_engine(values), many_engine(values);
  SharedEngine one(one_engine), many(many_engine);
  // `together` gets its full size up front, since it is filled by index and out of order.
  std::vector<std::vector<Replacement>> alone, together(texts.size());
  for (const auto& t : texts) alone.push_back(one.plan(t));
  std::vector<std::thread> threads;
  for (size_t k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      // Every thread plans every text, in its own order, so plans and memo
      // stores of one text overlap.
      for (size_t n = 0; n < texts.size(); ++n) {
        // The threads start at texts 0, 10, 20 and 30 and wrap round after 39.
        size_t i = (n + k * 10) % texts.size();
        auto got = many.plan(texts[i]);
        // Only the first thread stores its plans, so no slot has two writers and no lock is
        // needed.
        if (k == 0) together[i] = got;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(together, alone);
  using Items = std::set<std::pair<std::u32string, std::string>>;
  // Compared as sets, because the order of first additions depends on how the threads were
  // scheduled.
  EXPECT_EQ(Items(many.seen.items().begin(), many.seen.items().end()),
            Items(one.seen.items().begin(), one.seen.items().end()));
}

TEST(Liveness, ABlockedFileCountsAsWaitingNotStuck) {
  BeatLock lock;
  lock.lock();
  std::atomic<bool> entered{false};
  std::thread t([&] {
    // Comes before the lock is tried, so that the wait is counted under this file's name.
    live_begin("queued.pdf");
    std::lock_guard g(lock);
    entered = true;
    live_end("queued.pdf");
  });
  bool seen_waiting = false;
  // Polls, since the thread needs an unknown time to reach the lock; 2000 rounds of at least a
  // millisecond bound the wait.
  for (int i = 0; i < 2000 && !seen_waiting; ++i) {
    auto [totals, waiting] = live_waits();
    seen_waiting = waiting == std::vector<std::string>{"queued.pdf"};
    // A file waiting for the lock has age zero, so time spent in the queue cannot make it look
    // stuck.
    if (seen_waiting) EXPECT_EQ(live_ages().at("queued.pdf"), 0.0);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(seen_waiting);
  // Must come before the join, or the thread would wait for the lock and this one for the thread.
  lock.unlock();
  t.join();
  EXPECT_TRUE(entered);
  EXPECT_TRUE(live_ages().empty());
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

TEST(SharedEngineOpenWords, CapitalisedWordsNoReplacementTouchedAreNotedPerFile) {
  test::ListEngine engine({{U"Anna Berg", "PERSON"}});
  SharedEngine shared(engine);
  shared.plan(U"Dear Anna Berg and Carl");  // not recording, no file: nothing noted
  shared.record_open = true;
  std::thread t([&] {
    live_begin("a.txt");
    shared.plan(U"Dear Anna Berg and Carl, see Invoice Al");
    live_end("a.txt");
  });
  t.join();
  auto notes = shared.take_open("a.txt");
  // "Anna Berg" was replaced and so stands under `wrote` instead; "and" and "see" are in lower
  // case, and the two-letter "Al" is not noted either.
  EXPECT_EQ(notes.open, (std::set<std::u32string>{U"Dear", U"Carl", U"Invoice"}));
  EXPECT_EQ(notes.wrote, (std::set<std::u32string>{U"Anna Berg"}));
  // Taking the notes empties them, so a second call for the same file finds nothing.
  EXPECT_TRUE(shared.take_open("a.txt").open.empty());
}

// A word in lower case is noted where a name's word could stand so and no
// replacement touched it: no English word, nor a part of an address.
TEST(SharedEngineOpenWords, LowerCaseWordsThatCouldBeNamesAreNoted) {
  test::ListEngine engine({{U"marta", "PERSON"}, {U"tomasz@example.org", "EMAIL"}});
  SharedEngine shared(engine);
  shared.record_open = true;
  std::thread t([&] {
    live_begin("a.txt");
    shared.plan(U"kwame to chase marta; mail tomasz@example.org; we will call");
    live_end("a.txt");
  });
  t.join();
  // The replacements cover "marta" and the address, "tomasz" included, and words such as "chase"
  // and "call" are English, which leaves one word.
  EXPECT_EQ(shared.take_open("a.txt").open, (std::set<std::u32string>{U"kwame"}));
}

// Handlers that draw covers see the run's options through the engine: none
// without options, and the groups, keeps and rules when there are.
TEST(SharedEngineOptions, HandlersSeeTheRunsOptions) {
  test::ListEngine engine({});
  SharedEngine shared(engine);
  EXPECT_EQ(shared.options(), nullptr);
  RunOptions::Fields f;
  // Lists the groups that are switched off, which is why group_on is false for "names" and true
  // for "addresses" below.
  f.categories = {"names"};
  f.rules = {Rule("keep", U"Acme"), Rule("hide", U"Bluebird", U"", "ORG")};
  // Set on the inner engine after the shared one was built, so the view has to be looked up on
  // request, not fixed at construction.
  engine.configure(RunOptions(f));
  const RunOptionsView* view = shared.options();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->neutral());
  EXPECT_TRUE(view->has_rules());
  EXPECT_FALSE(view->group_on("names"));
  EXPECT_TRUE(view->group_on("addresses"));
  EXPECT_EQ(view->group_of("PERSON"), "names");
  EXPECT_TRUE(view->kept(U"Acme"));
  // Places are half-open: "Acme" starts after "at " at 3 and ends before 7.
  EXPECT_EQ(view->keep_spans(U"at Acme"), (std::vector<std::pair<size_t, size_t>>{{3, 7}}));
  EXPECT_EQ(view->rule_spans(U"on Bluebird"), (std::vector<Span>{Span(3, 11, "ORG")}));
}

}  // namespace
}  // namespace tw
