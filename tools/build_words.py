"""Rebuilds core/tables/data/english.txt, the ordinary English words: lemmas of
the WordNet lemma index that the system dictionary also writes in lower case,
plus modern business words the dictionary lacks.

Usage: python3 tools/build_words.py
Sources: Debian packages wordnet-base (/usr/share/wordnet/index.*) and
wamerican-large (/usr/share/dict/american-english-large).
"""
import os
import re

from tablegen import fail, require, wrap, write_table

WORDNET = os.environ.get("TW_WORDNET_DIR", "/usr/share/wordnet")
DICTIONARY = os.environ.get("TW_DICTIONARY", "/usr/share/dict/american-english-large")

BUSINESS = """widget widgets laptop podcast smoothie burger sushi taco vape cafe latte taekwondo hvac drywall handyman
cosmetics bbq rehab homecare healthcare paralegal counseling counselling staffing recruiting tutoring tyre tyres
online byte bytes cyber robotics pharma pharmaceutical analytics app apps blog cloud software hardware digital
internet intranet email web website data datasets fintech biotech medtech edtech proptech insurtech nano micro macro
mega giga tera smart wireless broadband telecom telecoms mobile tech techs logistics wellness fitness organic vegan
gourmet boutique bistro brasserie deli pizzeria taqueria cantina espresso barista yoga pilates crossfit spa salon
barber barbers dental orthodontics orthodontic pediatric pediatrics podiatry chiropractic physio physiotherapy
optometry veterinary vet vets daycare preschool montessori realty mortgage mortgages crypto blockchain solar
renewables renewable recycling ecommerce marketplace hub hubs startup startups consultancy logistic freight courier
couriers microsystems systems network networks dynamics innovations innovation creative creatives studio studios
media multimedia interactive gaming esports""".split()
assert len(BUSINESS) == 144


def wordnet_words():
    words = set()
    for pos in ("noun", "verb", "adj", "adv"):
        path = os.path.join(WORDNET, "index." + pos)
        try:
            lines = open(path, encoding="latin-1").read().splitlines()
        except OSError as e:
            fail("cannot read %s: %s" % (path, e))
        found = 0
        for line in lines:
            if not line or line.startswith(" "):
                continue
            lemma = line.split(" ", 1)[0]
            if lemma.isascii() and lemma.isalpha():
                words.add(lemma)
                found += 1
        require("WordNet index." + pos, found)
    return words


def dictionary_words():
    try:
        lines = open(DICTIONARY, encoding="utf-8").read().splitlines()
    except OSError as e:
        fail("cannot read %s: %s" % (DICTIONARY, e))
    return set(require("system word list", [w for w in lines if w and w == w.lower()]))


def main():
    both = wordnet_words() & dictionary_words()
    words = {w for w in both | set(BUSINESS) if re.fullmatch(r"[a-z]{3,15}", w)}
    ordered = sorted(words)
    write_table("english.txt", "build_words.py",
                "ordinary English words (WordNet 3.0 lemmas found in lower case in the wamerican-large word list)"
                " and modern business words.",
                [("ENGLISH_WORDS", "", wrap(ordered, 118))])
    print("%d words, from %s to %s" % (len(ordered), " ".join(ordered[:3]), " ".join(ordered[-2:])))


if __name__ == "__main__":
    main()
