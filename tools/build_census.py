"""Rebuilds core/tables/data/census.txt, the US Census Bureau 2010 surnames in
lower case, most common first, split into spelling families.

Usage: python3 tools/build_census.py PATH_TO_CENSUS_CSV[.gz]
"""
import csv
import gzip
import io
import re
import sys

from tablegen import fail, wrap, write_table

BLOCKED = ("fag shit fuck cunt nigg hitler nazi rape piss twat whore slut bitch bastard penis vagin porn sex "
           "kill satan devil negro jew kkk anus anal cock dick butt tits crap poop dung turd dumb stupid idiot "
           "ugly hore homo").split()
assert len(BLOCKED) == 40

_L = "[a-z]"
# Spelling families tested in order for a name of the general group.
FAMILIES = [
    ("ga", re.compile(r"mc[a-z]{3,}|mac[bcdfgklmnpqrstvwy][a-z]{2,}")),
    ("sl", re.compile(r"[a-z]{2,}(?:ski|sky|cki|cky|zki|zky|wicz|wich|czyk|czak|szyk|siak|niak|chuk|czuk|enko|ovic"
                      r"|ovich|evich|evic|vich|owicz|nski|insky|ansky)")),
    ("gr", re.compile(r"[a-z]{2,}(?:opoulos|poulos|akis|idis|ides|atos|iou)")),
    ("it", re.compile(r"[a-z]{3,}(?:ini|elli|etti|ucci|uzzi|accio|ozzi|otti|iello|oni|ino|ione|ese)")),
    ("nd", re.compile(r"[a-z]{2,}(?:ssen|sson|strom|berg|lund|quist|qvist|gaard|holm|dahl|stad|seth)")),
    ("de", re.compile(r"sch[a-z]{3,}|[a-z]{2,}(?:mann|meyer|meier|maier|stein|baum|hoff|hofer|hauser|burger|inger"
                      r"|feld|heim|bach|wald|eier)")),
]
SA_SUR = re.compile(r"[a-z]{3,}(?:nathan|raman|swamy|swami|krishnan|murthy|moorthy|appa|appan|aiah|eswaran|esan"
                    r"|rajan|kumar|lingam|sundaram|chandran|achari|acharya|padhyay|kar|jee|walla|wala|wal|deep"
                    r"|pandian|chalam|samy|murugan|velu|preet|inder|pathi|reddy|rao)")
JA_END = ("moto mura kawa gawa yama zaki saki shita hashi uchi bayashi shima jima naka hara bata guchi oka ike "
          "ishi yoshi zawa sawa").split()
assert len(JA_END) == 23
JA_SUR = re.compile(r"(?:(?:(?:[kgsztdnhbpmr]y?|sh|ch|ts|f|j|w|y)?[aeiou])|n(?![aeiouy]))+")


def census_family(n, grp):
    if grp == "api":
        if SA_SUR.fullmatch(n):
            return "sa"
        if n.endswith(tuple(JA_END)) and JA_SUR.fullmatch(n):
            return "ja"
        return "api"
    if grp == "hisp":
        return "hisp"
    for fam, shape in FAMILIES:
        if shape.fullmatch(n):
            return fam
    return "gen"


def share(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return 0.0


def split_families(rows):
    """Spelling family to its surnames, from (name, count, group) rows in
    census order: blocked words, names outside 3 to 15 letters a-z and
    run-together doubles of two common names are left out."""
    common = {n for n, c, _ in rows if c >= 2000 and len(n) >= 4}
    taken, groups = set(), {"gen": [], "hisp": [], "api": []}
    for n, _, grp in rows:
        if n in taken or not re.fullmatch(r"[a-z]{3,15}", n) or any(b in n for b in BLOCKED):
            continue
        if len(n) >= 9 and any(n[:k] in common and n[k:] in common for k in range(4, len(n) - 3)):
            continue
        taken.add(n)
        groups[grp].append(n)
    families = {}
    for grp in ("gen", "hisp", "api"):
        for n in groups[grp]:
            families.setdefault(census_family(n, grp), []).append(n)
    return families


def main():
    if len(sys.argv) != 2:
        fail("usage: build_census.py PATH_TO_CENSUS_CSV")
    path = sys.argv[1]
    try:
        raw = open(path, "rb").read()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e))
    if path.endswith(".gz"):
        raw = gzip.decompress(raw)
    reader = csv.DictReader(io.StringIO(raw.decode("utf-8")))
    for column in ("name", "count", "pcthispanic", "pctapi"):
        if column not in (reader.fieldnames or []):
            fail("census file lacks the column %s" % column)
    rows = []
    for r in reader:
        if r["name"] == "ALL OTHER NAMES":
            continue
        grp = "hisp" if share(r["pcthispanic"]) >= 50 else "api" if share(r["pctapi"]) >= 50 else "gen"
        rows.append((r["name"].casefold(), int(r["count"]), grp))
    if len(rows) < 100000:
        fail("census file holds only %d names" % len(rows))
    families = split_families(rows)
    sections = []
    for fam, names in families.items():
        lines, cur, length = [], [], 0
        for n in names:
            cur.append(n)
            length += len(n) + 1
            if length > 110:
                lines.append(" ".join(cur))
                cur, length = [], 0
        if cur:
            lines.append(" ".join(cur))
        sections.append(("CENSUS", fam, lines))
    write_table("census.txt", "build_census.py",
                "US Census 2010 surnames (public domain), most common first, by spelling family.", sections)
    print("families: " + ", ".join("%s %d" % (f, len(v)) for f, v in families.items()) +
          "; %d in all" % sum(len(v) for v in families.values()))


if __name__ == "__main__":
    main()
