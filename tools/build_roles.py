"""Rebuilds core/tables/data/roles_gen.txt: American given names that are also
surnames (with how strongly they are used as surnames), and the world and
regional surnames that stand on a person list of the faker snapshot.

Usage: python3 tools/build_roles.py
Reads the hand-curated core/tables/data/world.txt and roles.txt.
"""
import os

from names_source import FIRST_LISTS, LAST_LISTS, stop_words
from tablegen import CURATED_DIR, entries, faker_json, faker_locales, fail, require, weights, write_table


def curated_sections(file_name, section):
    """(key, words) of every section of a hand-curated table file."""
    path = os.path.join(CURATED_DIR, file_name)
    out, current = [], None
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for line in lines[1:]:
        if line.startswith("@"):
            name, _, key = line[1:].partition(" ")
            current = (key, []) if name == section else None
            if current is not None:
                out.append(current)
        elif current is not None:
            current[1].extend(line.split())
    return require("%s of %s" % (section, file_name), out)


def main():
    us = faker_json("person", "en_US")
    male = require("en_US first_names_male", weights(us, "first_names_male"))
    female = require("en_US first_names_female", weights(us, "first_names_female"))
    last = require("en_US last_names", weights(us, "last_names"))
    tm, tf, tl = sum(male.values()), sum(female.values()), sum(last.values())

    def measure(n):
        given = (male.get(n, 0) / tm + female.get(n, 0) / tf) / 2
        return (last.get(n, 0) / tl) / given

    both = [n for n in set(male) | set(female) if n in last]
    surname_given = sorted(n for n in both if measure(n) >= 0.3)
    surname_strong = sorted(n for n in both if measure(n) >= 0.85)

    stops = stop_words()
    vocabulary = set()
    for loc in faker_locales("person"):
        doc = faker_json("person", loc)
        for list_name in [n for n, _ in FIRST_LISTS] + list(LAST_LISTS):
            for e in entries(doc, list_name):
                for t in e.split():
                    k = t.casefold()
                    if loc in ("en_US", "en_GB") or (len(k) >= 3 and k not in stops):
                        vocabulary.add(k)
    listed, seen = [], set()
    classes = [(k, v) for k, v in curated_sections("world.txt", "CLASSES") if k.endswith(":L")]
    for _, names in classes + curated_sections("roles.txt", "US_REGION"):
        for n in names:
            if n.casefold() in vocabulary and n not in seen:
                seen.add(n)
                listed.append(n)

    english_last = set()
    for loc in ("en_US", "en_GB", "en_IE", "en_NZ"):
        english_last.update(require("last names of " + loc, entries(faker_json("person", loc), "last_names")))
    surname_any = sorted(n for n in set(male) | set(female) if n in english_last)

    if not (surname_given and surname_strong and surname_any and listed):
        fail("a role list came out empty")
    lists = [("SURNAME_GIVEN", surname_given), ("SURNAME_STRONG", surname_strong),
             ("SURNAME_ANY", surname_any), ("LISTED", listed)]
    write_table("roles_gen.txt", "build_roles.py",
                "American given names used as surnames and listed world surnames, from the faker snapshot.",
                [(name, "", [" ".join(words)]) for name, words in lists])
    print(", ".join("%s %d" % (n, len(w)) for n, w in lists))


if __name__ == "__main__":
    main()
