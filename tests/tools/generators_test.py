"""Tests of the table generators in tools/."""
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
                                      ("build_ru.py", [], "ru_names.txt"), ("build_lexicons.py", [], "lexicons.txt")]:
                r = run(tool, *args, TW_TABLE_OUT=out)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(os.path.join(out, table), "rb") as a, open(os.path.join(DATA, table), "rb") as b:
                    self.assertTrue(a.read() == b.read(), table + " differs from the committed table")


if __name__ == "__main__":
    unittest.main()
