"""Rebuilds core/tables/data/places.txt: the town gazetteer PLACES (UK towns
and US and Canadian places) and WORLD_PLACES (English place names of every
other country), both from libphonenumber's offline geocoding data, read
through the library's public API by the helper geocode_dump.cpp.

Usage: python3 tools/build_places.py   (about ten minutes)
Needs the Debian packages libphonenumber-dev, libicu-dev and a C++ compiler.
"""
import os
import re
import subprocess
import tempfile

from tablegen import fail, write_table

HERE = os.path.dirname(os.path.abspath(__file__))
_BRACKETS = re.compile(r"\s*\([^)]*\)")
_GAZETTEER_PART = re.compile(r"[A-Za-z][A-Za-z .'\-]*")


def dump():
    """(calling code, description) pairs from the geocoder."""
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "geocode_dump")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "icu-uc"], capture_output=True, text=True,
                               check=True).stdout.split()
        subprocess.run(["c++", "-O2", "-std=c++17", os.path.join(HERE, "geocode_dump.cpp"), "-o", exe,
                        "-lgeocoding", "-lphonenumber", "-lprotobuf"] + flags, check=True)
        out = subprocess.run([exe], capture_output=True, text=True, check=True).stdout
    pairs = []
    for line in out.splitlines():
        cc, _, description = line.partition("\t")
        pairs.append((int(cc), description))
    return pairs


def gazetteer(pairs):
    places = set()
    for cc, d in pairs:
        if cc == 1:
            if "," not in d:
                continue
            d = d[:d.rindex(",")]
        elif cc != 44:
            continue
        for part in _BRACKETS.sub("", d).split("/"):
            part = part.strip()
            if len(part) >= 3 and _GAZETTEER_PART.fullmatch(part):
                places.add(part.lower())
    return places


def world(pairs):
    places = set()
    for cc, d in pairs:
        if cc in (1, 44):
            continue
        for part in re.split(r",\s*|/", d):
            part = _BRACKETS.sub("", part).strip().lower()
            if len(part) >= 3:
                places.add(part)
    return places


def main():
    try:
        pairs = dump()
    except (OSError, subprocess.CalledProcessError) as e:
        fail("cannot read the geocoding data: %s" % e)
    places, world_places = gazetteer(pairs), world(pairs)
    for what, found in (("gazetteer", places), ("world places", world_places)):
        if not found:
            fail("no %s found in the geocoding data" % what)
    write_table("places.txt", "build_places.py",
                "place names from libphonenumber's offline geocoding data (English descriptions), one a line.",
                [("PLACES", "", sorted(places)), ("WORLD_PLACES", "", sorted(world_places))])
    print("%d gazetteer places, %d world places" % (len(places), len(world_places)))


if __name__ == "__main__":
    main()
