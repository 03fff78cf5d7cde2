"""Rebuilds core/tables/data/lexicons.txt: the given-name and family-name sets
detection reads (from the person lists of the name locales and of the English
locales) and the US country, state and state-code lists of the faker address
data. Each list is written one entry a line, sorted.

Usage: python3 tools/build_lexicons.py
"""
from tablegen import entries, faker_json, fail, require, write_table

NAME_LOCALES = ("en en_US en_GB en_IE en_IN en_NZ en_PK en_KE en_NG de_DE de_AT de_CH fr_FR fr_CH fr_CA it_IT "
                "es_ES es_MX es_AR es_CO pt_PT pt_BR nl_NL nl_BE pl_PL cs_CZ sk_SK sl_SI hr_HR hu_HU ro_RO tr_TR "
                "sv_SE da_DK no_NO fi_FI et_EE lv_LV lt_LT ga_IE id_ID vi_VN fil_PH en_PH sw yo_NG ha_NG ig_NG "
                "zu_ZA tw_GH az_AZ uz_UZ is_IS fa_IR ar_AA").split()
assert len(NAME_LOCALES) == 55
# Locales the faker snapshot does not hold; every other one must be present.
ABSENT_FROM_SNAPSHOT = {"fil_PH", "en_PH"}
GIVEN_LISTS = ("first_names", "first_names_male", "first_names_female", "first_names_nonbinary")


def person(locale):
    doc = faker_json("person", locale)
    if doc is None:
        fail("person names of %s are missing" % locale)
    return doc


def main():
    given, family = set(), set()
    for loc in NAME_LOCALES:
        if loc in ABSENT_FROM_SNAPSHOT:
            continue
        doc = person(loc)
        found = 0
        for list_name in GIVEN_LISTS + ("last_names",):
            for e in entries(doc, list_name):
                bare = e.replace("-", "").replace("'", "")
                if e and e[0].isalpha() and bare.isalpha():
                    (family if list_name == "last_names" else given).add(e.lower())
                    found += 1
        require("person names of " + loc, found)
    en_first, en_last = set(), set()
    for loc in ("en_US", "en_GB", "en_IE", "en_NZ", "en_IN"):
        doc = person(loc)
        names = [e for n in GIVEN_LISTS[:3] for e in entries(doc, n)]
        en_first.update(e.lower() for e in require("given names of " + loc, names) if e.isalpha())
    for loc in ("en_US", "en_GB", "en_IE", "en_NZ"):
        names = require("family names of " + loc, entries(person(loc), "last_names"))
        en_last.update(e.lower() for e in names if e.replace("'", "").isalpha())
    address = faker_json("address", "en_US")
    if address is None:
        fail("address data of en_US is missing")
    countries = require("en_US countries", entries(address, "countries"))
    states = require("en_US states", entries(address, "states"))
    codes = require("en_US states_abbr", entries(address, "states_abbr"))
    sections = [
        ("NAME_GIVEN", "", sorted(given)), ("NAME_FAMILY", "", sorted(family)),
        ("EN_FIRST", "", sorted(en_first)), ("EN_LAST", "", sorted(en_last)),
        ("US_COUNTRIES", "", sorted({c.lower() for c in countries})),
        ("US_STATES", "", sorted({s.lower() for s in states})),
        ("US_STATE_CODES", "", sorted({c.lower() for c in codes})),
    ]
    write_table("lexicons.txt", "build_lexicons.py",
                "given and family names and US address lists of the faker snapshot, one a line.", sections)
    print(", ".join("%s %d" % (n, len(v)) for n, _, v in sections))


if __name__ == "__main__":
    main()
