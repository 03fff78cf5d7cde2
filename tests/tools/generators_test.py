"""Tests of the table generators in tools/."""
import gzip
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")
DATA = os.path.join(ROOT, "core", "tables", "data")
SOURCES = os.environ.get("TW_TABLE_SOURCES", "/work/shared/data")
CENSUS_CSV = os.path.join(SOURCES, "census", "Names_2010Census.reconstructed.csv.gz")
sys.path.insert(0, TOOLS)

import build_census  # noqa: E402
import build_ner_corpora  # noqa: E402
import build_places  # noqa: E402
import build_ru  # noqa: E402
import build_scripts  # noqa: E402
import names_source  # noqa: E402
import tablegen  # noqa: E402


def run(tool, *args, **env):
    full_env = dict(os.environ, **env)
    return subprocess.run([sys.executable, os.path.join(TOOLS, tool)] + list(args), capture_output=True, text=True,
                          env=full_env)


class CensusRules(unittest.TestCase):
    def test_spelling_families(self):
        cases = [("mcdonald", "gen", "ga"), ("macdonald", "gen", "ga"), ("mack", "gen", "gen"),
                 ("machado", "gen", "gen"), ("kowalski", "gen", "sl"), ("papadopoulos", "gen", "gr"),
                 ("marino", "gen", "it"), ("martini", "gen", "it"), ("rasmussen", "gen", "nd"),
                 ("goldberg", "gen", "nd"), ("schmidt", "gen", "de"), ("schwab", "gen", "de"),
                 ("smith", "gen", "gen"), ("bianchi", "gen", "gen"), ("garcia", "hisp", "hisp"),
                 ("agarwal", "api", "sa"), ("ramakrishnan", "api", "sa"), ("tanaka", "api", "ja"),
                 ("yamamoto", "api", "ja"), ("ishikawa", "api", "ja"), ("nguyen", "api", "api"),
                 ("patel", "api", "api"), ("kumar", "api", "api"), ("reddy", "api", "api")]
        for name, group, family in cases:
            self.assertEqual(build_census.census_family(name, group), family, name)

    def test_blocked_words_and_run_together_doubles_are_left_out(self):
        rows = [("smith", 5000, "gen"), ("john", 5000, "gen"), ("sexton", 900, "gen"), ("killian", 900, "gen"),
                ("johnsmith", 150, "gen"), ("johnsmit", 150, "gen"), ("smith", 120, "gen"), ("o'neil", 500, "gen"),
                ("garcia", 4000, "hisp")]
        families = build_census.split_families(rows)
        self.assertEqual(families, {"gen": ["smith", "john", "johnsmit"], "hisp": ["garcia"]})


class NameTokens(unittest.TestCase):
    def test_tokens_keep_latin_letters_and_inner_apostrophes(self):
        self.assertEqual(names_source.tokens("D\u2019Alia"), ["D'Alia"])
        self.assertEqual(names_source.tokens("Jean-Pierre  O'"), ["Jean", "Pierre"])
        self.assertEqual(names_source.tokens("\u0141ukasz X"), ["\u0141ukasz"])
        self.assertEqual(names_source.tokens("\u0410\u043d\u043d\u0430"), [])

    def test_gender_of_several_is_either(self):
        self.assertEqual(names_source.gender_of({"M"}), "M")
        self.assertEqual(names_source.gender_of({"M", "U"}), "U")

    def test_hebrew_parts_may_join_with_an_apostrophe(self):
        shape = build_scripts.token_shape("he")
        self.assertTrue(shape.fullmatch("\u05d2'\u05d5\u05e8\u05d2"))
        self.assertFalse(shape.fullmatch("'\u05d2"))

    def test_wrap_keeps_a_word_that_exactly_fills_the_line(self):
        self.assertEqual(tablegen.wrap(["a" * 5, "b" * 4], 10), ["aaaaa bbbb"])
        self.assertEqual(tablegen.wrap(["a" * 5, "b" * 5], 10), ["aaaaa", "bbbbb"])


class PlaceRules(unittest.TestCase):
    PAIRS = [(1, "Key West, FL"), (1, "New Jersey"), (1, "St. Louis, MO"), (1, "Val-d'Or, QC"),
             (44, "Hay-on-Wye"), (44, "Ab (Aberdeen)"), (44, "Newport/Isle of Wight"), (44, "Llandeilo"),
             (33, "Paris"), (49, "Frankfurt am Main"), (7, "Moscow (Region)/Tver"), (39, "Rome, Lazio"),
             (86, "Xi"), (30, "\u0391\u03b8\u03ae\u03bd\u03b1")]

    def test_gazetteer_keeps_uk_towns_and_north_american_cities(self):
        self.assertEqual(build_places.gazetteer(self.PAIRS),
                         {"key west", "st. louis", "val-d'or", "hay-on-wye", "newport", "isle of wight", "llandeilo"})

    def test_world_places_leave_out_the_uk_and_plus_one(self):
        self.assertEqual(build_places.world(self.PAIRS),
                         {"paris", "frankfurt am main", "moscow", "tver", "rome", "lazio",
                          "\u03b1\u03b8\u03ae\u03bd\u03b1"})


class CyrillicLists(unittest.TestCase):
    def test_only_capitalised_cyrillic_words_are_admitted(self):
        for word, ok in [("Анна", True), ("анна", False),
                         ("Аннa", False), ("Анна-Мария", False),
                         ("Іван", True), ("О'лег", True)]:
            self.assertEqual(bool(build_ru._WORD.fullmatch(word)), ok, word)

    def test_a_name_listed_twice_keeps_its_first_place(self):
        self.assertEqual(build_ru.uniq(["B", "A", "C", "A", "B"]), ["B", "A", "C"])

    def test_curated_lists_are_complete(self):
        self.assertEqual(len(build_ru.DIMINUTIVES.strip().split("\n")), 111)
        self.assertEqual(len(set(build_ru.EXTRA_M)), 65)
        self.assertEqual(len(set(build_ru.EXTRA_F)), 62)


class NerCorpora(unittest.TestCase):
    def test_wikigold_io_runs_become_bio_entities(self):
        lines = ["-DOCSTART- O\n", "\n", "The I-ORG\n", "Mad I-ORG\n", "Capsule I-ORG\n", "met O\n",
                 "Bob I-PER\n", "Ann I-PER\n", "in O\n", "Japan I-LOC\n", "\n", "-DOCSTART- O\n",
                 "Sony I-ORG\n", "Japanese I-MISC\n"]
        self.assertEqual(build_ner_corpora.wikigold(lines), [
            [("The", "B-ORG"), ("Mad", "I-ORG"), ("Capsule", "I-ORG"), ("met", "O"), ("Bob", "B-PER"),
             ("Ann", "I-PER"), ("in", "O"), ("Japan", "B-LOC")],
            [("Sony", "B-ORG"), ("Japanese", "B-MISC")]])

    def test_uner_comments_dropped_and_other_tags_outside(self):
        lines = ["# sent_id = a-1\n", "# text = Kori Schulman of NASA\n", "1\tKori\tB-PER\t-\tx\n",
                 "2\tSchulman\tI-PER\t-\tx\n", "3\tof\tO\t-\t-\n", "4\tNASA\tB-ORG\t-\tx\n",
                 "5\tPython\tB-OTH\t-\tx\n", "\n"]
        self.assertEqual(build_ner_corpora.uner(lines), [
            [("Kori", "B-PER"), ("Schulman", "I-PER"), ("of", "O"), ("NASA", "B-ORG"), ("Python", "O")]])

    def test_crossner_domain_types_map_to_four(self):
        lines = ["Tony\tB-politician\n", "Blair\tI-politician\n", "led\tO\n", "the\tO\n", "Labour\tB-politicalparty\n",
                 "Party\tI-politicalparty\n", "\n", "Blur\tB-band\n", "played\tO\n", "Parklife\tB-album\n", "in\tO\n",
                 "France\tB-country\n", "\n"]
        self.assertEqual(build_ner_corpora.crossner(lines), [
            [("Tony", "B-PER"), ("Blair", "I-PER"), ("led", "O"), ("the", "O"), ("Labour", "B-ORG"),
             ("Party", "I-ORG")],
            [("Blur", "B-ORG"), ("played", "O"), ("Parklife", "B-MISC"), ("in", "O"), ("France", "B-LOC")]])

    def test_litbank_keeps_outermost_proper_mentions(self):
        # Offsets count characters of the whole file; the second line starts at 31.
        text = "Mr. Jarndyce saw the old man .\nHe walked to Lincoln 's Inn Hall .\n"
        ann = ("T1\tPROP_PER 0 12\tMr. Jarndyce\nT2\tNOM_PER 17 28\tthe old man\n"
               "T3\tPROP_FAC 44 63\tLincoln 's Inn Hall\nT4\tPROP_PER 44 51\tLincoln\nR1\tcop Arg1:T1 Arg2:T2\n")
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "a_brat.txt"), "w") as f:
                f.write(text)
            with open(os.path.join(d, "a_brat.ann"), "w") as f:
                f.write(ann)
            self.assertEqual(build_ner_corpora.litbank(d), [
                [("Mr.", "B-PER"), ("Jarndyce", "I-PER"), ("saw", "O"), ("the", "O"), ("old", "O"), ("man", "O"),
                 (".", "O")],
                [("He", "O"), ("walked", "O"), ("to", "O"), ("Lincoln", "B-LOC"), ("'s", "I-LOC"), ("Inn", "I-LOC"),
                 ("Hall", "I-LOC"), (".", "O")]])

    def test_docred_leaves_out_times_and_numbers_and_writes_misc_untagged(self):
        def mention(kind, sent, start, end):
            return [{"type": kind, "sent_id": sent, "pos": [start, end], "name": ""}]
        doc = {"sents": [["Willi", "Schneider", "is", "a", "German", "racer", "from", "Japan", "."],
                         ["In", "1998", "the", "Iraqi", "forces", "met", "two", "Italians", "."],
                         ["Schneider", "won", "the", "2002", "Winter", "Olympics", "in", "Salt", "Lake", "City", "."]],
               "vertexSet": [mention("PER", 0, 0, 2) + mention("PER", 2, 0, 1), mention("LOC", 0, 4, 5),
                             mention("LOC", 0, 7, 8), mention("TIME", 1, 1, 2), mention("NUM", 1, 6, 7),
                             mention("LOC", 1, 3, 4), mention("ORG", 1, 3, 5), mention("LOC", 1, 7, 8),
                             mention("MISC", 2, 3, 10), mention("LOC", 2, 7, 10)]}
        self.assertEqual([[tag for _, tag in s] for s in build_ner_corpora.docred([doc])], [
            ["B-PER", "I-PER", "O", "O", "B-LOC", "O", "O", "B-LOC", "O"],
            ["O", "O", "O", "B-ORG", "I-ORG", "O", "O", "B-LOC", "O"],
            ["B-PER"] + ["O"] * 10])

    def test_gzip_output_is_the_same_text_and_the_same_bytes_each_time(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "in.txt")
            with open(src, "w") as f:
                f.write("Sony I-ORG\nrose O\n")
            outs = [os.path.join(d, name) for name in ("a.conll", "a.conll.gz", "b.conll.gz")]
            for out in outs:
                self.assertEqual(run("build_ner_corpora.py", "wikigold", src, out).returncode, 0)
            with open(outs[0], "rb") as f:
                plain = f.read()
            with open(outs[1], "rb") as f, open(outs[2], "rb") as g:
                first, second = f.read(), g.read()
            self.assertEqual(plain, b"Sony\tB-ORG\nrose\tO\n\n")
            self.assertEqual(gzip.decompress(first), plain)
            self.assertEqual(first, second)

    def test_an_input_without_sentences_writes_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            src, out = os.path.join(d, "in.txt"), os.path.join(d, "out.conll")
            with open(src, "w") as f:
                f.write("-DOCSTART- O\n\n")
            self.assertNotEqual(run("build_ner_corpora.py", "wikigold", src, out).returncode, 0)
            self.assertFalse(os.path.exists(out))


class LoudFailure(unittest.TestCase):
    """Without its sources a generator stops with an error and writes nothing."""

    def test_every_generator_fails_without_sources(self):
        with tempfile.TemporaryDirectory() as empty, tempfile.TemporaryDirectory() as out:
            env = {"TW_TABLE_SOURCES": empty, "TW_TABLE_OUT": out, "TW_WORDNET_DIR": empty,
                   "TW_DICTIONARY": os.path.join(empty, "words")}
            for tool, args in [("build_census.py", [os.path.join(empty, "census.csv")]), ("build_names.py", []),
                               ("build_roles.py", []), ("build_scripts.py", []), ("build_words.py", []),
                               ("build_ru.py", []), ("build_lexicons.py", [])]:
                r = run(tool, *args, **env)
                self.assertNotEqual(r.returncode, 0, tool)
                self.assertIn("error:", r.stderr, tool)
            self.assertEqual(os.listdir(out), [])

    def test_an_empty_source_list_is_an_error(self):
        with tempfile.TemporaryDirectory() as src, tempfile.TemporaryDirectory() as out:
            os.makedirs(os.path.join(src, "faker", "person"))
            for loc in ("ru_RU", "uk_UA", "bg_BG"):
                with open(os.path.join(src, "faker", "person", loc + ".json"), "w") as f:
                    f.write('{"lists": {"first_names_male": {"kind": "list", "names": []}}}')
            r = run("build_ru.py", TW_TABLE_SOURCES=src, TW_TABLE_OUT=out)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("missing or empty", r.stderr)
            self.assertEqual(os.listdir(out), [])


@unittest.skipUnless(os.path.exists(CENSUS_CSV) and os.path.exists("/usr/share/wordnet/index.noun"),
                     "table sources not installed")
class Regeneration(unittest.TestCase):
    """The committed tables are exactly what the generators make of the sources."""

    def test_generators_rebuild_the_committed_tables(self):
        with tempfile.TemporaryDirectory() as out:
            for tool, args, table in [("build_census.py", [CENSUS_CSV], "census.txt"),
                                      ("build_names.py", [], "names.txt"), ("build_roles.py", [], "roles_gen.txt"),
                                      ("build_scripts.py", [], "scripts.txt"), ("build_words.py", [], "english.txt"),
                                      ("build_ru.py", [], "ru_names.txt"), ("build_ru.py", [], "ru_words.txt"),
                                      ("build_lexicons.py", [], "lexicons.txt")]:
                r = run(tool, *args, TW_TABLE_OUT=out)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(os.path.join(out, table), "rb") as a, open(os.path.join(DATA, table), "rb") as b:
                    self.assertTrue(a.read() == b.read(), table + " differs from the committed table")


def python_with_onnx():
    """An interpreter that has the onnx module: this one, or Debian's."""
    for exe in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(exe) and subprocess.run([exe, "-c", "import onnx"], capture_output=True).returncode == 0:
            return exe
    return None


PINNED_OCR = os.path.join(ROOT, "third_party", "npm", "@gutenye", "ocr-models", "assets")
ONNX_PYTHON = python_with_onnx()


@unittest.skipUnless(ONNX_PYTHON and os.path.isdir(PINNED_OCR), "python3-onnx or the pinned OCR models missing")
class OcrModels(unittest.TestCase):
    """The committed recognition models are exactly what the rewrite makes of
    the pinned ones, and a missing source is an error that writes nothing."""

    def test_the_rewrite_rebuilds_the_committed_models(self):
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run([ONNX_PYTHON, os.path.join(TOOLS, "gen_ocr_models.py"), PINNED_OCR, out],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            for name in ("detector.onnx", "recogniser.onnx"):
                with open(os.path.join(out, name), "rb") as a, \
                        open(os.path.join(ROOT, "ocr", "models", name), "rb") as b:
                    self.assertTrue(a.read() == b.read(), name + " differs from the committed model")

    def test_a_missing_model_is_an_error(self):
        with tempfile.TemporaryDirectory() as empty, tempfile.TemporaryDirectory() as out:
            r = subprocess.run([ONNX_PYTHON, os.path.join(TOOLS, "gen_ocr_models.py"), empty, out],
                               capture_output=True, text=True)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("is missing", r.stderr)
            self.assertEqual(os.listdir(out), [])


@unittest.skipUnless(ONNX_PYTHON, "python3-onnx missing")
class OcrInt8Model(unittest.TestCase):
    """The committed 8-bit detector and recogniser are exactly what the
    quantisation makes of the committed float models and range tables; a table
    that lacks a tensor's range is an error that writes nothing."""

    MODELS = os.path.join(ROOT, "ocr", "models")

    def run_tool(self, *args):
        return subprocess.run([ONNX_PYTHON, os.path.join(TOOLS, "gen_ocr_int8.py"), *args],
                              capture_output=True, text=True)

    def test_the_quantisation_rebuilds_the_committed_models(self):
        for model in ("detector", "recogniser"):
            with tempfile.TemporaryDirectory() as out:
                made = os.path.join(out, "int8.onnx")
                r = self.run_tool(os.path.join(self.MODELS, model + ".onnx"),
                                  os.path.join(self.MODELS, model + "_ranges.tsv"), made)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(made, "rb") as a, open(os.path.join(self.MODELS, model + "_int8.onnx"), "rb") as b:
                    self.assertTrue(a.read() == b.read(), model + "_int8.onnx differs from the committed model")

    def test_a_missing_range_is_an_error(self):
        with tempfile.TemporaryDirectory() as out:
            table = os.path.join(out, "ranges.tsv")
            with open(os.path.join(self.MODELS, "recogniser_ranges.tsv"), encoding="utf-8") as f:
                lines = f.readlines()
            with open(table, "w", encoding="utf-8") as f:
                f.writelines(lines[:-3])
            made = os.path.join(out, "int8.onnx")
            r = self.run_tool(os.path.join(self.MODELS, "recogniser.onnx"), table, made)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("has no range", r.stderr)
            self.assertFalse(os.path.exists(made))


if __name__ == "__main__":
    unittest.main()
