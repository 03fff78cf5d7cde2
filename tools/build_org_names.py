"""Writes tools/ner_data/organisations.txt, the organisation names the entity
tagger learns to recognise as known ("name<TAB>kind" lines, kind one of
brand, operator, university, agency), from three published lists:

  * the name suggestion index of OpenStreetMap: brands of chains and shops
    (data/brands/**/*.json) and operators of public services, transit
    networks and utilities (data/operators/**, data/transit/**): the
    display name and the name, brand, operator and network tags, each also
    in English where given;
  * a list of the world's universities (world_universities_and_domains.json);
  * the US federal agencies of a GSA tool's database (db/scripts/agencies.sql:
    "id<TAB>name<TAB>acronym<TAB>..." rows): each name and its acronym.

Usage: python3 tools/build_org_names.py NSI_DATA_DIR UNIVERSITIES_JSON AGENCIES_SQL OUT

A name is kept only when every letter is Latin (the tagger reads English)
and it has at most six words and at least three characters. Left out, because a reader would not take them
for an organisation on their own: one-word names that the system dictionary
writes in lower case ("Next", "Shell", "Target") or that are given names of
the name lists; two-word names made of a listed given name and a family name
("Calvin Klein"); any name that is a place, US state, country or continent.
A leading "The" is dropped ("The Home Depot" is listed as "Home Depot"). Stops
with an error, writing nothing, when an input holds no name.
"""
import glob
import json
import os
import re
import sys
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DICTIONARY = os.environ.get("TW_DICTIONARY", "/usr/share/dict/american-english-large")
NAMES = os.path.join(ROOT, "core/tables/data/names.txt")
PLACES = os.path.join(ROOT, "core/tables/data/places.txt")
LEXICONS = os.path.join(ROOT, "core/tables/data/lexicons.txt")
CONTINENTS = {"africa", "antarctica", "asia", "europe", "oceania", "north america", "south america", "latin america"}
TAGS = ("name", "brand", "operator", "network")
MAX_WORDS = 6


def fail(message):
    sys.stderr.write("build_org_names: " + message + "\n")
    sys.exit(1)


def latin(name):
    letters = [c for c in name if c.isalpha()]
    return bool(letters) and all(unicodedata.name(c, "").startswith("LATIN") for c in letters)


def clean(name):
    # A note in brackets after the name ("Spar (Austria)") is no part of it,
    # nor is a leading article, which text seldom counts in ("the Home Depot").
    name = re.sub(r"\s*\([^)]*\)\s*$", "", name.strip())
    name = re.sub(r"^the\s+", "", name, flags=re.IGNORECASE)
    return re.sub(r"\s+", " ", name)


def nsi_names(data_dir):
    """(name, kind) of every brand, operator and network of the index."""
    out = []
    for path in sorted(glob.glob(os.path.join(data_dir, "*", "**", "*.json"), recursive=True)):
        group = os.path.relpath(path, data_dir).split(os.sep)[0]
        kind = "brand" if group == "brands" else "operator"
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        for item in doc.get("items", []):
            tags = item.get("tags", {})
            names = [item.get("displayName", "")]
            for tag in TAGS:
                for key in (tag, tag + ":en"):
                    names += tags.get(key, "").split(";")
            out += [(n, kind) for n in names if n]
    return out


def university_names(path):
    with open(path, encoding="utf-8") as f:
        return [(u["name"], "university") for u in json.load(f) if u.get("name")]


def agency_names(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            cells = line.rstrip("\n").split("\t")
            if len(cells) >= 3 and cells[0].isdigit():
                out += [(n, "agency") for n in cells[1:3] if n]
    return out


def lower_words():
    with open(DICTIONARY, encoding="utf-8") as f:
        return {w.strip() for w in f if w.strip() and w.strip() == w.strip().lower()}


def sections(path, wanted):
    """The lower-case lines of the "@SECTION" parts of a table file whose header `wanted` accepts."""
    out, keep = set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("@"):
                keep = wanted(line[1:])
            elif line and not line.startswith("#") and keep:
                out.add(line.lower())
    return out


def given_names():
    return sections(NAMES, lambda head: head.split(":")[-1].startswith("F")) | sections(
        LEXICONS, lambda head: head in ("NAME_GIVEN", "EN_FIRST"))


def family_names():
    return sections(NAMES, lambda head: head.split(":")[-1].startswith("L")) | sections(
        LEXICONS, lambda head: head in ("NAME_FAMILY", "EN_LAST"))


def place_names():
    return sections(PLACES, lambda head: True) | sections(
        LEXICONS, lambda head: head in ("US_COUNTRIES", "US_STATES")) | CONTINENTS


def main():
    if len(sys.argv) != 5:
        fail("usage: build_org_names.py NSI_DATA_DIR UNIVERSITIES_JSON AGENCIES_SQL OUT")
    sources = [nsi_names(sys.argv[1]), university_names(sys.argv[2]), agency_names(sys.argv[3])]
    for names in sources:
        if not names:
            fail("an input holds no name")
    common, given, family, places = lower_words(), given_names(), family_names(), place_names()
    # Of the kinds a name is listed with, the first of this order wins.
    rank = {"agency": 0, "university": 1, "brand": 2, "operator": 3}
    kinds = {}
    for raw, kind in [pair for names in sources for pair in names]:
        name = clean(raw)
        words = name.split(" ")
        lower = name.lower()
        if not latin(name) or len(words) > MAX_WORDS or len(name) < 3 or lower in places:
            continue
        if len(words) == 1 and (lower in common or lower in given):
            continue
        # A brand named after a person ("Calvin Klein", "David Jones") reads as
        # that person's name far more often; taking it for a firm would leave a name in the clear.
        first, last = lower.split(" ")[0], lower.split(" ")[-1]
        if len(words) == 2 and first in given and last in family and last.isalpha() and last not in common:
            continue
        if name not in kinds or rank[kind] < rank[kinds[name]]:
            kinds[name] = kind
    tmp = sys.argv[4] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as out:
        out.write("# Generated by tools/build_org_names.py: organisation names (name<TAB>kind) from the OpenStreetMap "
                  "name suggestion index, a list of world universities and a list of US federal agencies. Do not edit by hand.\n")
        for name in sorted(kinds):
            out.write(name + "\t" + kinds[name] + "\n")
    os.replace(tmp, sys.argv[4])
    print(f"{len(kinds)} names", file=sys.stderr)


if __name__ == "__main__":
    main()
