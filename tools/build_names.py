"""Rebuilds core/tables/data/names.txt: the person names of the Latin-script
locales of the faker snapshot, partitioned into name classes (locale group and
kind) so that every key belongs to exactly one bucket, plus the other
English-world names (R_IN) and the part of them fit to be a stand-in (R_POOL).

Usage: python3 tools/build_names.py
"""
from names_source import Locale, gender_of, stop_words
from tablegen import faker_locales, fail, write_table

R_LOCALES = ("en_GB", "en_IE", "en_NZ", "en")


def main():
    locales = {name: Locale(name) for name in faker_locales("person")}
    for needed in ("en_US",) + R_LOCALES:
        if needed not in locales or not locales[needed].spelling:
            fail("person names of %s are missing or empty" % needed)
    stops = stop_words()
    classes, owner = {}, set()

    def put(cls, key, spelling):
        classes.setdefault(cls, {})[key] = spelling
        owner.add(key)

    us = locales["en_US"]
    for k in us.keys():
        put("us:F" + gender_of(us.genders[k]) if k in us.genders else "us:L", k, us.spelling[k])

    # Other English-world names: known, but mapped by hashing, not by a class.
    r_spelling, r_genders, r_last, r_pool_src = {}, {}, set(), set()
    for name in R_LOCALES:
        loc = locales[name]
        for k in loc.keys():
            if k in owner:
                continue
            is_first = k in loc.genders
            is_last = k in loc.last and name != "en"
            if not is_first and not is_last:
                continue
            r_spelling.setdefault(k, loc.spelling[k])
            if is_first:
                r_genders.setdefault(k, set()).update(loc.genders[k])
            if is_last:
                r_last.add(k)
            if name != "en":
                r_pool_src.add(k)
    r_in, r_pool = {}, {}
    for k in sorted(r_spelling):
        kind = "F" + gender_of(r_genders[k]) if k in r_genders else "L"
        r_in.setdefault(kind, []).append(r_spelling[k])
        s = r_spelling[k]
        if k in r_pool_src and len(k) >= 3 and s.isascii() and s.isalpha() and k not in stops:
            r_pool.setdefault(kind, []).append(s)
    owner.update(r_spelling)

    def group_of(name):
        return name if name.startswith("en_") else name.split("_")[0]

    others = [n for n in sorted(locales) if n not in ("en_US",) + R_LOCALES]
    groups = {}
    for n in others:
        groups.setdefault(group_of(n), []).append(locales[n])
    for n in others:
        loc, group = locales[n], group_of(n)
        for k in loc.keys():
            if k in owner or len(k) < 3 or k in stops:
                continue
            genders, first = set(), False
            for member in groups[group]:
                if k in member.genders:
                    first = True
                    genders.update(member.genders[k])
            put("%s:%s" % (group, "F" + gender_of(genders) if first else "L"), k, loc.spelling[k])

    for cls in sorted(classes):
        group, kind = cls.split(":")
        if group not in ("us", "misc") and len(classes[cls]) < 12:
            classes.setdefault("misc:" + kind, {}).update(classes.pop(cls))
    for kind in ("FF", "FM"):
        cls = "misc:" + kind
        if cls in classes and len(classes[cls]) < 12:
            classes.setdefault("misc:FU", {}).update(classes.pop(cls))

    sections = []
    for cls in sorted(classes):
        members = classes[cls]
        sections.append(("CLASSES", cls, [members[k] for k in sorted(members)]))
    for table, kinds in (("R_IN", r_in), ("R_POOL", r_pool)):
        for kind in ("FF", "FM", "FU", "L"):
            sections.append((table, kind, sorted(kinds.get(kind, []), key=str.casefold)))
    write_table("names.txt", "build_names.py",
                "person names of the Latin-script locales of the faker snapshot, by locale group and kind.",
                sections)
    total = sum(len(v) for v in classes.values())
    kinds = {k: sum(len(v) for c, v in classes.items() if c.endswith(":" + k)) for k in ("FF", "FM", "FU", "L")}
    groups_seen = sorted({c.split(":")[0] for c in classes})
    print("%d classes (%s), %d locale groups, %d names" % (
        len(classes), ", ".join("%s %d" % (k, sum(1 for c in classes if c.endswith(':' + k))) for k in kinds),
        len(groups_seen), total))
    print("R_IN " + ", ".join("%s %d" % (k, len(r_in.get(k, []))) for k in ("FF", "FM", "FU", "L")) +
          "; R_POOL " + ", ".join("%s %d" % (k, len(r_pool.get(k, []))) for k in ("FF", "FM", "FU", "L")))
    for cls in sorted(classes):
        print("  %s %d" % (cls, len(classes[cls])))


if __name__ == "__main__":
    main()
