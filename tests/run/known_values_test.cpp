// Names looked at again after the run: which known values rename a file or
// folder name and which never do, partner firms, free names, renames that
// fail, and the whole run renaming its outputs with the report following.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include "core/text.h"
#include "formats/text/handler.h"
#include "run/known_values.h"
#include "run/pipeline.h"
#include "run/summary.h"
#include "run/text_views.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using S = std::u32string;

bool holds(const S& text, const S& part) { return text.find(part) != S::npos; }

// One name looked at twice: the first pass with the listed detections, then
// the second look with what the run replaced (`seen`).
struct Look {
  // Declared before shared, which is built from it: members are initialised in order of
  // declaration.
  test::ListEngine engine;
  SharedEngine shared;
  std::vector<std::pair<S, std::string>> seen;

  Look(std::vector<std::pair<S, std::string>> detected, std::vector<std::pair<S, std::string>> seen_values,
       OrgVocabulary vocabulary = {})
      : engine(std::move(detected)), shared(engine), seen(std::move(seen_values)) {
    shared.set_vocabulary(std::move(vocabulary));
    // Also entered in the shared engine, because rename_known is handed that engine and no
    // separate list of values.
    for (const auto& [value, etype] : seen) shared.seen.add(value, etype);
  }
  S first(const S& name, bool is_file = true) { return redact_name_part(name, shared, is_file); }
  // `only_for`: the values are compiled for these file names only.
  S again(const S& name, bool is_file = true, const std::vector<S>* only_for = nullptr) {
    NameRecord record;
    // The first pass must run before the second look, as it fills the record.
    S out = redact_name_part(name, shared, is_file, nullptr, &record);
    KnownValues::Within within;
    if (only_for)
      for (const S& n : *only_for) within.add_name(n, true);
    // A null pointer compiles every value; otherwise just those that could occur in the collected
    // names.
    KnownValues known(seen, only_for ? &within : nullptr);
    // The second look starts from the original name, not from the first result. If it finds
    // nothing better, the first result stands.
    auto better = known_value_pass(name, shared, is_file, known, record);
    return better ? *better : out;
  }
  S person(const S& value) { return shared.replace_value(value, "PERSON"); }
};

const std::pair<S, std::string> ELLA{U"Ella Quennevik", "PERSON"};

TEST(SurnameAlone, RareAndListedFamilyNamesOnly) {
  struct Case {
    S word;
    // Stein passes and Lee does not, so being a family name is not enough. A digit inside a word
    // or an ordinary word also rules it out.
    bool ok;
  } cases[] = {{U"Quennevik", true}, {U"Stein", true},      {U"Lee", false},
               {U"Invoices", false}, {U"Quen2vik", false}, {U"field", false}};
  for (const auto& c : cases) EXPECT_EQ(surname_alone_ok(c.word), c.ok) << to_utf8(c.word);
}

TEST(KnownValuesPass, FormsOfAKnownNameRenameAName) {
  Look look({}, {ELLA, {U"Ella Field", "PERSON"}});
  const S surname = to_lower(look.person(U"Quennevik"));
  // The surname alone takes the surname of the full name's stand-in.
  const S full = look.person(U"Ella Quennevik");
  EXPECT_EQ(surname, to_lower(full.substr(full.rfind(U' ') + 1)));
  struct Case {
    S name, want;
  } cases[] = {
      {U"quennevik_offer.pdf", surname + U"_offer.pdf"},
      // An ordinary word is no surname alone.
      {U"field_offer.pdf", U"field_offer.pdf"},
      {U"Quennevik-Ella.docx", [&] {
         S s = look.person(U"Quennevik Ella");
         std::replace(s.begin(), s.end(), U' ', U'-');
         return s + U".docx";
       }()},
      // A comma is no blank, dot or hyphen: only the surname is known there.
      {U"Quennevik, Ella.docx", look.person(U"Quennevik") + U", Ella.docx"},
  };
  for (const auto& c : cases) EXPECT_EQ(look.again(c.name), c.want) << to_utf8(c.name);
  S joined = look.again(U"EllaQuennevik.png");
  // The two words are written as one here, so neither may survive, while the suffix must.
  EXPECT_FALSE(holds(joined, U"Quennevik") || holds(joined, U"Ella")) << to_utf8(joined);
  EXPECT_TRUE(holds(joined, U".png"));
}

// A double-barrelled family name alone is as telling as a single one; a
// hyphenated pair with an ordinary word in it is not.
TEST(KnownValuesPass, AHyphenatedFamilyNameAloneRenamesAName) {
  Look look({}, {{U"Marguerite Okonkwo-Lindqvist", "PERSON"}, {U"Ella Field-Quennevik", "PERSON"}});
  struct Case {
    S name;
    bool renamed;
  } cases[] = {{U"receipt Okonkwo-Lindqvist.txt", true},
               {U"okonkwo-lindqvist_refund.pdf", true},
               {U"Field-Quennevik notes.txt", false},
               {U"Lindqvist notes.txt", false}};
  for (const auto& c : cases) {
    S got = look.again(c.name);
    EXPECT_EQ(got != c.name, c.renamed) << to_utf8(c.name) << " -> " << to_utf8(got);
    // Compared in lower case, so that a surname left over in any spelling of its case is noticed.
    if (c.renamed) EXPECT_FALSE(holds(to_lower(got), U"lindqvist")) << to_utf8(got);
  }
}

TEST(KnownValuesPass, ShortValuesMatchOnlyTheirOwnCase) {
  // "kqz7" matches in its own case and as a whole word, so KQZ7 and xkqz7 stay. "Al" is too short
  // to match even when written exactly, while "Bo Li" as a full name is found in bo_li.
  Look look({}, {{U"kqz7", "USERNAME"}, {U"Al", "PERSON"}, {U"Bo Li", "PERSON"}});
  struct Case {
    S name;
    bool renamed;
  } cases[] = {{U"kqz7_notes.txt", true}, {U"KQZ7_notes.txt", false}, {U"al_notes.txt", false},
               {U"Al notes.txt", false},  {U"bo_li_notes.txt", true}, {U"xkqz7_notes.txt", false}};
  for (const auto& c : cases) EXPECT_EQ(look.again(c.name) != c.name, c.renamed) << to_utf8(c.name);
}

TEST(KnownValuesPass, OrganisationsAndWhatTheFirstPassHoldsAreLeftAlone) {
  // The vocabulary is in lower case. Halvard Freight is covered word by word and Varnek Solvi as a
  // phrase, and both outweigh the PERSON type the values carry.
  OrgVocabulary v;
  v.org_words = {U"halvard", U"freight"};
  v.org_phrases = {U"varnek solvi"};
  Look look({{U"Quennevik Hansen", "PERSON"}},
            {{U"Halvard Freight", "PERSON"}, {U"Varnek Solvi", "PERSON"}, ELLA}, v);
  for (S name : {S(U"halvard_freight_invoice.pdf"), S(U"Varnek_Solvi_contract.pdf")})
    EXPECT_EQ(look.again(name), name) << to_utf8(name);
  // "Ella Quennevik" overlaps the first pass's "Quennevik Hansen" without holding it.
  const S name = U"Ella_Quennevik_Hansen.pdf";
  S first = look.first(name);
  // Without a change by the first pass, the comparison below would hold even if nothing worked.
  // The known value covers 0 to 14 and the first find 5 to 21, so they share just the surname and
  // the first pass keeps its result.
  ASSERT_NE(first, name);
  EXPECT_EQ(look.again(name), first);
}

TEST(KnownValuesPass, AKnownFullNameWinsOverTheFirstPassSurname) {
  // Here the first find, 5 to 14, lies wholly inside the known full name, 0 to 14, so the wider
  // value takes its place.
  Look look({{U"quennevik", "PERSON"}}, {ELLA});
  S got = look.again(U"ella-quennevik.txt");
  S want = to_lower(look.person(U"Ella Quennevik"));
  std::replace(want.begin(), want.end(), U' ', U'-');
  EXPECT_EQ(got, want + U".txt");
}

TEST(KnownValuesPass, DecomposedAndLongNamesAreFitted) {
  Look look({}, {{U"Zo\u00eb Quennevik", "PERSON"}});
  // Surname first, so only the second look finds it; the stand-in is written decomposed too.
  S nfd_name = U"Quennevik_Zoe\u0308_notes.txt";
  S got = look.again(nfd_name);
  EXPECT_FALSE(holds(nfc(got), U"Quennevik")) << to_utf8(got);
  // Decomposing a name that is already decomposed changes nothing, so equality shows that no
  // composed letter was mixed in.
  EXPECT_EQ(got, nfd(got));
  S long_name = U"quennevik_" + S(236, U'x') + U".txt";
  S fitted = look.again(long_name);
  EXPECT_FALSE(holds(fitted, U"quennevik"));
  EXPECT_LE(name_bytes(fitted), 255u);
  EXPECT_TRUE(fitted.ends_with(U".txt"));
}

TEST(KnownValues, CompiledForTheNamesAloneTheyRenameAsAllValuesDo) {
  Look look({}, {ELLA,
                 {U"J\u00f6rg M\u00fcller", "PERSON"},
                 {U"S\u00f8ren \u00c5lund", "PERSON"},
                 {U"Zo\u00eb Quennevik", "PERSON"},
                 {U"ella.q@example.com", "EMAIL"},
                 {U"kqz7", "USERNAME"},
                 {U"Orla Tregarrow", "PERSON"}});
  // Each name with its values compiled for it alone (and for all the names
  // at once) is renamed as with every value compiled: case, blanks written
  // as dots or hyphens, surname first or alone, joined forms with or without
  // accents, German umlauts spelled out, decomposed letters.
  const std::vector<S> names = {U"quennevik_offer.pdf",     U"Quennevik-Ella.docx",     U"EllaQuennevik.png",
                                U"QUENNEVIK.ELLA.txt",      U"JoergMueller_cv.pdf",     U"jorgmuller.txt",
                                U"M\u00fcller J\u00f6rg.txt", U"SorenAlund.docx",        U"Quennevik_Zoe\u0308.txt",
                                U"ELLA.Q@EXAMPLE.COM.eml",  U"kqz7_notes.txt",          U"tregarrow.txt",
                                U"field_offer.pdf"};
  for (const S& name : names) {
    const std::vector<S> alone = {name};
    // Every value is compiled for this result, which makes it the yardstick for the two narrowed
    // runs.
    const S want = look.again(name);
    EXPECT_EQ(look.again(name, true, &alone), want) << to_utf8(name);
    EXPECT_EQ(look.again(name, true, &names), want) << to_utf8(name);
  }
  // Guards the loop above, whose comparisons would also hold if no name were ever renamed.
  EXPECT_NE(look.again(U"tregarrow.txt"), U"tregarrow.txt");
  // Values no name can hold are left out.
  KnownValues::Within none;
  none.add_name(U"minutes of the board.txt", true);
  // None of the values can occur in that name, so nothing is left to compile.
  EXPECT_TRUE(KnownValues(look.seen, &none).empty());
}

// A mail attachment's name is asked after the parts before it were read, so
// a surname the letter showed is taken from it in every notation of the name.
TEST(KnownValuesPass, AttachmentNamesTakeWhatTheMailBeforeThemShowed) {
  struct Case {
    const char* label;
    std::string params;
  } cases[] = {
      {"quoted", "name=\"Tenancy - K Zawadzka.txt\"\r\nContent-Disposition: attachment; filename=\"Tenancy - K Zawadzka.txt\""},
      {"extended", "name*=utf-8''Tenancy%20-%20K%20Zawadzka.txt"},
      {"encoded word", "name=\"=?utf-8?q?Tenancy_-_K_Zawadzka.txt?=\""},
  };
  for (const auto& c : cases) {
    test::Scratch dir;
    // Detection knows only the full name, which the attachment's "K Zawadzka" does not contain.
    // The surname can therefore come only from what the letter's body showed.
    test::ListEngine engine{{{U"Katarzyna Zawadzka", "PERSON"}}};
    SharedEngine shared(engine);
    const std::string mail =
        "From: Lettings <lettings@example.org>\r\nSubject: Tenancy\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
        "Dear Katarzyna Zawadzka, the agreement is attached.\r\n--b1\r\nContent-Type: text/plain; " +
        c.params + "\r\n\r\nRent is due on the first of the month.\r\n--b1--\r\n";
    test::write_file(dir / "in.eml", mail);
    FileStats stats = process_text(dir / "in.eml", dir / "out.eml", shared);
    const std::string out = test::read_file(dir / "out.eml");
    EXPECT_EQ(stats.status, FileStatus::ok) << c.label;
    // All three notations write plain letters as themselves, so searching the raw bytes finds a
    // surname left in any of them.
    EXPECT_EQ(out.find("Zawadzka"), std::string::npos) << c.label << "\n" << out;
    // The attachment's own text has to come through although its header was rewritten.
    EXPECT_NE(out.find("Rent is due on the first of the month."), std::string::npos) << c.label;
  }
}

TEST(KnownValues, ValuesReachThePatternsAsLiterals) {
  // Read as pattern signs, the plus would let a+b match "aab" and the parentheses would let "Smith
  // Jr" through. Both must count as no hit.
  KnownValues known({{U"Smith (Jr)", "PERSON"}, {U"a+b@x.org", "EMAIL"}, {U"O'Neil", "PERSON"}});
  struct Case {
    S text;
    size_t hits;
  } cases[] = {{U"a+b@x.org notes", 1}, {U"aab@x.org notes", 0}, {U"smith (jr) cv", 1},
               {U"Smith Jr cv", 0},      {U"o'neil cv", 1},        {U"oxneil cv", 0}};
  for (const auto& c : cases) EXPECT_EQ(known.hits(c.text).size(), c.hits) << to_utf8(c.text);
  // The type lookup ignores case, as the search does.
  EXPECT_EQ(known.etype(U"A+B@X.ORG"), "EMAIL");
  // None of these yields a pattern: a two-letter name, a value with a line break in it, and "x@y"
  // listed as an IBAN.
  EXPECT_TRUE(KnownValues({{U"Al", "PERSON"}, {U"Orla\nVoss", "PERSON"}, {U"x@y", "IBAN"}}).empty());
}

TEST(FirmPairs, TheCopysPartnerWordsNameTheFirm) {
  FirmRecord record;
  // Tails and pairs are given in lower case, while the letter has the firm in mixed case and in
  // capitals. The tail with signs in it occurs in neither text.
  const std::set<S> tails = {U"formenbau gmbh", U"a+b (kg)"}, pairs = {U"pryce & lindahl"};
  firm_treatment(U"Letter from Pryce & Lindahl Formenbau GmbH, and PRYCE & LINDAHL FORMENBAU GMBH.",
                 U"Letter from Pryce & Norberg Formenbau GmbH, and PRYCE & NORBERG FORMENBAU GMBH.", tails, pairs,
                 record);
  ASSERT_EQ(record.size(), 1u);
  // Pryce is the same in the original and the copy, so only the changed partner is recorded,
  // spelled as in the first place it occurs.
  EXPECT_EQ(record[U"pryce & lindahl"], (std::map<S, S>{{U"lindahl", U"Norberg"}}));
  // A tail found a different number of times teaches nothing.
  FirmRecord none;
  firm_treatment(U"Pryce & Lindahl Formenbau GmbH", U"the firm", tails, pairs, none);
  EXPECT_TRUE(none.empty());

  OrgVocabulary v;
  v.firm_pairs = pairs;
  v.firm_tails = {U"formenbau gmbh"};
  Look look({{U"pryce", "PERSON"}, {U"lindahl", "PERSON"}}, {}, v);
  // Set after the Look is built, as a run learns this from file contents before names are looked
  // at again.
  look.shared.firm_pairs = record;
  ASSERT_NE(look.first(U"pryce_and_lindahl_offer.pdf"), U"pryce_and_lindahl_offer.pdf");
  // The first pass changed the name on its own; the second look brings back "pryce" and gives
  // Lindahl the word used in the copy's text.
  EXPECT_EQ(look.again(U"pryce_and_lindahl_offer.pdf"), U"pryce_and_Norberg_offer.pdf");
  // A pair whose words the copy kept undoes the first pass inside the firm.
  look.shared.firm_pairs = {{U"pryce & lindahl", {}}};
  // An empty map is not a missing entry: it says the firm was seen and none of its words changed.
  EXPECT_EQ(look.again(U"pryce_and_lindahl_offer.pdf"), U"pryce_and_lindahl_offer.pdf");
}

TEST(FreeName, NumbersBeforeTheSuffixUntilNoneIsLeft) {
  test::Scratch dir;
  EXPECT_EQ(free_name(dir / "a.pdf", true), dir / "a.pdf");
  test::write_file(dir / "a.pdf", "x");
  EXPECT_EQ(free_name(dir / "a.pdf", true), dir / "a (2).pdf");
  fs::create_directories(dir / "case.v1");
  // A folder has no suffix, so the number goes to the very end and not before ".v1".
  EXPECT_EQ(free_name(dir / "case.v1", false), dir / "case.v1 (2)");
  // With a.pdf taken as well, numbers 2 to 999 use up the last name that may be tried, and the
  // result is empty instead of an overwritten file.
  for (int n = 2; n <= 999; ++n) test::write_file(dir / ("a (" + std::to_string(n) + ").pdf"), "");
  EXPECT_EQ(free_name(dir / "a.pdf", true), std::nullopt);
}

// Renames over a hand-made copy: an output tree, its report and folder map.
struct Copy {
  test::Scratch dir;
  fs::path dst = dir / "out";
  Report report;
  // Source folder to output folder, both relative. The root maps to itself as an empty path, and
  // renaming updates the map.
  std::map<fs::path, fs::path> dir_map{{"", ""}};
  std::map<fs::path, NameRecord> first;
  std::set<fs::path> failed;
  std::vector<fs::path> dirs;

  void folder(const std::string& rel) {
    dirs.push_back(rel);
    dir_map[rel] = rel;
    fs::create_directories(dst / rel);
  }
  void file(const std::string& rel, FileStatus status = FileStatus::ok) {
    test::write_file(dst / rel, "copy");
    FileStats f;
    f.src = rel;
    // The copy starts under its source name, as if the first pass had found nothing to replace.
    f.dst = rel;
    f.status = status;
    report.files.push_back(f);
  }
  void rename(SharedEngine& engine, const RenameOps& ops = disk_ops()) {
    rename_known(report, dst, engine, NamedTree{dirs, dir_map, first, failed}, 4096, ops);
  }
  const FileStats& at(const std::string& src) const {
    for (const auto& f : report.files)
      if (f.src == src) return f;
    // A missing entry ends the test with its name, since there is no entry a reference could be
    // returned to.
    throw std::runtime_error("no entry " + src);
  }
};

TEST(RenameKnown, OutputsAreRenamedAndCompetingOnesNumbered) {
  Look look({}, {ELLA});
  const std::string s = to_utf8(to_lower(look.person(U"Quennevik")));
  Copy copy;
  copy.folder("quennevik");
  copy.file("quennevik/quennevik_offer.txt");
  // This copy already has the name that quennevik_offer.txt at the top is about to take, which
  // forces the " (2)" below.
  copy.file(s + "_offer.txt");
  copy.file("quennevik_offer.txt");
  copy.rename(look.shared);
  // Both the folder and the file inside change, and the report has to follow both steps.
  EXPECT_EQ(copy.at("quennevik/quennevik_offer.txt").dst, s + "/" + s + "_offer.txt");
  EXPECT_EQ(copy.at("quennevik_offer.txt").dst, s + "_offer (2).txt");
  EXPECT_EQ(copy.dir_map[fs::path("quennevik")], fs::path(s));
  // Each path in the report must lead to a file that is really there.
  for (const auto& f : copy.report.files) EXPECT_TRUE(fs::exists(copy.dst / f.dst)) << f.dst;
  EXPECT_FALSE(fs::exists(copy.dst / "quennevik"));
  EXPECT_FALSE(fs::exists(copy.dst / "quennevik_offer.txt"));
}

TEST(RenameKnown, AFolderThatCannotBeRenamedIsRemovedWithItsFiles) {
  Look look({}, {ELLA});
  const std::string s = to_utf8(to_lower(look.person(U"Quennevik")));
  Copy copy;
  copy.folder("quennevik_case");
  copy.folder("quennevik_case/quennevik_sub");
  copy.file("quennevik_case/quennevik_sub/letter.txt");
  copy.file("quennevik_case/failed.txt", FileStatus::error);
  // Starts from the real disk operations and replaces just the rename, so removal still works.
  RenameOps ops = disk_ops();
  ops.rename = [&](const fs::path& a, const fs::path& b, std::error_code& ec) {
    // Only the outer folder fails; the folder and the file below it can still be renamed.
    if (a.filename() == "quennevik_case") ec = std::make_error_code(std::errc::permission_denied);
    else fs::rename(a, b, ec);
  };
  copy.rename(look.shared, ops);
  // The folder goes with all it holds, since staying would leave the surname readable in its name.
  EXPECT_FALSE(fs::exists(copy.dst / "quennevik_case"));
  const FileStats& letter = copy.at("quennevik_case/quennevik_sub/letter.txt");
  EXPECT_EQ(letter.status, FileStatus::error);
  EXPECT_EQ(letter.error.value_or(""), "not written: its folder could not be renamed (permission denied)");
  // The folder inside was renamed first and moved with its parent.
  EXPECT_EQ(letter.dst, s + "_case/" + s + "_sub/letter.txt");
  // This file had failed before the renaming, so it gets no second error about its folder.
  EXPECT_FALSE(copy.at("quennevik_case/failed.txt").error);
}

TEST(RenameKnown, AFailedRenameRemovesTheCopyOrNamesWhatIsLeftOnDisk) {
  Look look({}, {ELLA});
  const std::string s = to_utf8(to_lower(look.person(U"Quennevik")));
  for (bool removable : {true, false}) {
    Copy copy;
    copy.file("quennevik_offer.txt");
    // Both operations are filled in below: renaming fails each time, and removing fails in the
    // second round only.
    RenameOps ops;
    ops.rename = [](const fs::path&, const fs::path&, std::error_code& ec) {
      ec = std::make_error_code(std::errc::permission_denied);
    };
    ops.remove_all = [&](const fs::path& p, std::error_code& ec) {
      if (removable) fs::remove_all(p, ec);
      else ec = std::make_error_code(std::errc::permission_denied);
    };
    copy.rename(look.shared, ops);
    const FileStats& f = copy.at("quennevik_offer.txt");
    EXPECT_EQ(f.status, FileStatus::error);
    // The copy must be gone exactly when it could be removed.
    EXPECT_TRUE(fs::exists(copy.dst / f.dst) != removable) << f.dst;
    if (removable) {
      // With the copy gone, the report uses the new name and so does not show the surname.
      EXPECT_EQ(f.dst, s + "_offer.txt");
      EXPECT_EQ(f.error.value_or(""), "not written: could not be renamed (permission denied)");
    } else {
      // The copy is still there, so the entry has to give the name under which it can be found.
      EXPECT_EQ(f.dst, "quennevik_offer.txt");
      // "not written" would be untrue for a copy that is still on disk.
      EXPECT_EQ(f.error.value_or("").find("not written"), std::string::npos);
      // The summary lists it as still in the copy, under the name it has there.
      const std::string summary = summarize(copy.report);
      EXPECT_NE(summary.find("could not be renamed or removed (rename or remove these yourself"), std::string::npos);
      EXPECT_NE(summary.find("  - quennevik_offer.txt: could not be renamed or removed (permission denied)"),
                std::string::npos)
          << summary;
    }
  }
}

// A text handler that makes its output's folder read-only once it wrote.
class LockingHandler : public test::PlainTextHandler {
 public:
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    // The output is written first; a locked folder would not take a new file.
    FileStats r = test::PlainTextHandler::process(src, dst, engine);
    // Mode 0555 allows listing and entering but no renaming or removing inside. letter.txt is left
    // out so that its own folder, the top of the output, stays writable.
    if (src.filename() != "letter.txt") ::chmod(dst.parent_path().c_str(), 0555);
    return r;
  }
};

struct Program {
  test::Scratch dir;
  fs::path src = dir / "Case";
  fs::path dst = dir / "Case copy";
  Report report;

  void run(bool lock = false) {
    Registry registry;
    if (lock) registry.install("text", [] { return std::make_unique<LockingHandler>(); });
    else registry.install("text", [] { return std::make_unique<test::PlainTextHandler>(); });
    RunSettings settings;
    // Only a pointer is kept, so the registry has to outlive run_folder; both live until the end
    // of this method.
    settings.registry = &registry;
    settings.dst = dst;
    // Just the full names are detected, so a surname alone in a file name is left to the second
    // look.
    test::ListEngine engine{{ELLA, {U"Zo\u00eb Quennevik", "PERSON"}}};
    report = run_folder(src, engine, settings);
  }
};

TEST(RenameKnown, ThroughTheProgramOutputsAndReportTakeTheNewNames) {
  Program p;
  // The only file whose text holds the names; without it nothing would be known when the names are
  // looked at again.
  test::write_file(p.src / "letter.txt", "Offer for Ella Quennevik and Zo\u00eb Quennevik.\n");
  test::write_file(p.src / "quennevik_offer.txt", "Terms.\n");
  test::write_file(p.src / "quennevik_files" / "notes.txt", "Notes.\n");
  test::write_file(p.src / to_utf8(U"Quennevik_Zoe\u0308_notes.txt"), "Brief.\n");
  test::write_file(p.src / ("quennevik_" + std::string(236, 'x') + ".txt"), "Long.\n");
  p.run();
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(p.dst)) {
    std::string rel = fs::relative(e.path(), p.dst).string();
    // Checks the whole relative path, so a folder that kept the surname is noticed too.
    EXPECT_EQ(to_lower(nfc(from_utf8(rel))).find(U"quennevik"), S::npos) << rel;
    if (e.is_regular_file()) on_disk.insert(rel);
  }
  std::set<std::string> reported;
  for (const auto& f : p.report.files) {
    EXPECT_EQ(f.status, FileStatus::ok) << f.src;
    reported.insert(f.dst);
  }
  // Equal sets rule out both a reported file that is missing and a file on disk that the report
  // leaves out.
  EXPECT_EQ(reported, on_disk);
  const std::string json = p.report.to_dict().dump();
  // For a name without a slash, rfind gives npos and adding 1 wraps to 0, so the whole name is
  // searched for.
  for (const auto& name : on_disk) EXPECT_NE(json.find(name.substr(name.rfind('/') + 1)), std::string::npos) << name;
}

TEST(RenameKnown, ThroughTheProgramAReadOnlyOutputFolderGivesErrorsNamingWhatIsOnDisk) {
  if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop the superuser";
  Program p;
  test::write_file(p.src / "letter.txt", "Offer for Ella Quennevik.\n");
  test::write_file(p.src / "sub" / "quennevik_offer.txt", "Terms.\n");
  p.run(true);
  ::chmod((p.dst / "sub").c_str(), 0755);
  // The loop checks nothing if the entry is absent, so finding it is asserted at the end.
  bool found = false;
  for (const auto& f : p.report.files) {
    if (f.src != "sub/quennevik_offer.txt") continue;
    found = true;
    EXPECT_EQ(f.status, FileStatus::error);
    // The locked folder stops both renaming and removing, so the entry keeps the old name, which
    // is the one on disk.
    EXPECT_EQ(f.dst, "sub/quennevik_offer.txt");
    EXPECT_TRUE(fs::exists(p.dst / f.dst));
    EXPECT_NE(p.report.summary.find("quennevik_offer.txt"), std::string::npos) << p.report.summary;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tw
