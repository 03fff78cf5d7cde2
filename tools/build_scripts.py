"""Rebuilds core/tables/data/scripts.txt: person names in scripts without a
Latin form (male and female given names, surnames and honorific prefixes per
script), taken from the faker snapshot's locales of those scripts.

Usage: python3 tools/build_scripts.py
The letter ranges below are those of the program's script table
(core/tables/script_ranges.cpp); a test checks every name against it.
"""
import re

from tablegen import entries, faker_json, fail, write_table

LETTERS = {
    "ko": "\uAC00-\uD7AF", "ja": "\u3040-\u309F\u30A0-\u30FF\u3005", "zh": "\u3400-\u4DBF\u4E00-\u9FFF",
    "th": "\u0E00-\u0E7F", "he": "\u0590-\u05FF", "ar": "\u0600-\u06FF\u0750-\u077F",
    "deva": "\u0900-\u097F", "beng": "\u0980-\u09FF", "taml": "\u0B80-\u0BFF",
    "ka": "\u10A0-\u10FF\u1C90-\u1CBF", "el": "\u0370-\u03FF\u1F00-\u1FFF", "hy": "\u0530-\u058F",
}
SOURCES = [("zh", ["zh_CN", "zh_TW"]), ("ja", ["ja_JP"]), ("ko", ["ko_KR"]), ("th", ["th_TH"]),
           ("he", ["he_IL"]), ("ar", ["ar_AA", "ar_SA", "fa_IR"]), ("deva", ["hi_IN", "ne_NP"]),
           ("beng", ["bn_BD"]), ("taml", ["ta_IN"]), ("ka", ["ka_GE"]), ("el", ["el_GR"]), ("hy", ["hy_AM"])]
FIRST = (("first_names", "U"), ("first_names_male", "M"), ("first_names_female", "F"), ("first_names_nonbinary", "U"))
LAST = ("last_names", "last_names_male", "last_names_female")
PREFIXES = ("prefixes", "prefixes_male", "prefixes_female")


def token_shape(code):
    cls = "[" + LETTERS[code] + (LETTERS["zh"] if code == "ja" else "") + "]+"
    if code == "he":
        return re.compile(cls + "(?:[-'\u2019]" + cls + ")*")
    return re.compile(cls)


def main():
    sections, total = [], 0
    report = []
    for code, locales in SOURCES:
        shape = token_shape(code)
        given, family, prefixes = {}, [], []
        for loc in locales:
            doc = faker_json("person", loc)
            if doc is None:
                fail("person names of %s are missing" % loc)
            for list_name, gender in FIRST:
                for e in entries(doc, list_name):
                    for piece in e.split():
                        if shape.fullmatch(piece):
                            given.setdefault(piece, set()).add(gender)
            for list_name in LAST:
                for e in entries(doc, list_name):
                    family.extend(p for p in e.split() if shape.fullmatch(p))
            for list_name in PREFIXES:
                for e in entries(doc, list_name):
                    e = e.strip()
                    if shape.fullmatch(e):
                        prefixes.append(e)
        if not given or not family:
            fail("script %s has no given names or no family names in its sources" % code)
        male = sorted({n for n, g in given.items() if "M" in g or g == {"U"}})
        female = sorted({n for n, g in given.items() if "F" in g or g == {"U"}})
        surnames = sorted({n for n in family if n not in given}) or sorted(set(family))
        lists = {"M": male, "F": female, "S": surnames, "P": sorted(set(prefixes))}
        for kind in "MFSP":
            sections.append(("SCRIPT_NAMES", code + " " + kind, lists[kind]))
            total += len(lists[kind])
        report.append("%s %s" % (code, "/".join(str(len(lists[k])) for k in "MFSP")))
    write_table("scripts.txt", "build_scripts.py",
                "person names in scripts without a Latin form, from the faker snapshot, by script.", sections)
    print("%d names: %s" % (total, ", ".join(report)))


if __name__ == "__main__":
    main()
