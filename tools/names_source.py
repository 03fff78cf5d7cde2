"""Reading person names and stop words out of the faker snapshot, shared by
build_names.py and build_roles.py."""
import re

from tablegen import entries, faker_json, require, rows

FIRST_LISTS = (("first_names", "U"), ("first_names_male", "M"), ("first_names_female", "F"),
               ("first_names_nonbinary", "U"))
LAST_LISTS = ("last_names", "last_names_male", "last_names_female")
ENGLISH_ADDRESS_LOCALES = ("en_US", "en_GB", "en_CA", "en_AU", "en_IE", "en_NZ")

PARTICLES = ("a e i o y al ap da de di du el la le mc of ou st zu abu and bat ben bin das del den der dos ibn les "
             "mac ten ter the van von della").split()
HONORIFICS = "dr ii iv jr md mr ms mx sr esq iii mrs phd rev sir dame lady lord miss prof".split()
BUSINESS = ("and apt way flat lane road sons unit close court drive group place suite avenue street studio company "
            "brothers holdings").split()
assert len(PARTICLES) == 38 and len(HONORIFICS) == 20

_TOKEN_CHAR = re.compile(r"[A-Za-z\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u024F']+")


def tokens(entry):
    """The name tokens of one source entry: typographic apostrophes made ASCII,
    cut at white space and hyphens, apostrophes trimmed from both ends, kept
    when at least 2 characters of Latin letters and inner apostrophes."""
    entry = entry.replace("\u2019", "'").replace("\u2018", "'")
    out = []
    for piece in re.split(r"[\s\-]+", entry):
        piece = piece.strip("'")
        if len(piece) >= 2 and _TOKEN_CHAR.fullmatch(piece):
            out.append(piece)
    return out


class Locale:
    """One locale's name keys: first spelling met, first-name genders, and
    whether the key is a last name."""

    def __init__(self, name):
        self.name = name
        self.spelling, self.genders, self.last = {}, {}, set()
        doc = faker_json("person", name)
        for list_name, gender in FIRST_LISTS:
            for e in entries(doc, list_name):
                for t in tokens(e):
                    k = t.casefold()
                    self.spelling.setdefault(k, t)
                    self.genders.setdefault(k, set()).add(gender)
        for list_name in LAST_LISTS:
            for e in entries(doc, list_name):
                for t in tokens(e):
                    k = t.casefold()
                    self.spelling.setdefault(k, t)
                    self.last.add(k)
        for g in self.genders.values():
            if "M" in g or "F" in g:
                g.discard("U")

    def keys(self):
        return sorted(self.spelling)


def gender_of(genders):
    """Single gender, or U for two or more (gathered over several locales, a
    name listed without gender in one and as male in another counts as both)."""
    return next(iter(genders)) if len(genders) == 1 else "U"


def stop_words():
    words = set()
    lorem = require("lorem en_US word_list", entries(faker_json("lorem", "en_US"), "word_list"))
    words.update(w.casefold() for w in lorem)
    company = faker_json("company", "en_US")
    phrase_rows = require("company catch_phrase_words", rows(company, "catch_phrase_words"))
    bs_rows = require("company bsWords", rows(company, "bsWords"))
    for column in phrase_rows + bs_rows:
        for phrase in column:
            words.update(w.casefold() for w in re.split(r"[\s\-/]+", phrase) if w)
    for suffix in require("company_suffixes", entries(company, "company_suffixes")):
        for w in suffix.split():
            w = w.strip(".,")
            if w:
                words.add(w.casefold())
    for loc in ENGLISH_ADDRESS_LOCALES:
        doc = faker_json("address", loc)
        if doc is None:
            continue
        words.update(w.casefold() for w in entries(doc, "street_suffixes"))
        for fmt in entries(doc, "secondary_address_formats"):
            words.update(w.casefold() for w in re.findall(r"[A-Za-z]+", fmt))
    words.update(PARTICLES)
    words.update(HONORIFICS)
    words.update(BUSINESS)
    return words
