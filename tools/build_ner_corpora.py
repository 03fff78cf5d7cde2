"""Writes the extra training corpora of the entity tagger in tools/ner_data/
as "token<TAB>TAG" lines (BIO over PER/LOC/ORG/MISC), a blank line between
sentences, from their published files.

Usage: python3 tools/build_ner_corpora.py wikigold WIKIGOLD_CONLL OUT
       python3 tools/build_ner_corpora.py uner UNER_IOB2 OUT

wikigold: space-separated "token TAG" lines tagged IO ("I-ORG" only) with
"-DOCSTART-" lines between articles; a run of tokens of one type becomes one
entity. uner: the Universal NER release files ("#" comments, then
"index<TAB>token<TAB>tag<TAB>..." lines, tags already BIO; OTH -> O).
Stops with an error, writing nothing, when the input holds no sentence.
"""
import sys

TYPES = {"PER", "LOC", "ORG", "MISC"}


def wikigold(lines):
    sentences, cur = [], []
    for line in lines:
        line = line.rstrip("\n")
        if not line.strip() or line.startswith("-DOCSTART-"):
            if cur:
                sentences.append(cur)
            cur = []
            continue
        token, tag = line.rsplit(" ", 1)
        cur.append((token, tag))
    if cur:
        sentences.append(cur)
    out = []
    for s in sentences:
        prev = "O"
        row = []
        for token, tag in s:
            kind = tag[2:] if tag[:2] in ("I-", "B-") else ""
            if kind not in TYPES:
                row.append((token, "O"))
                prev = "O"
                continue
            row.append((token, ("I-" if prev == kind and tag[0] == "I" else "B-") + kind))
            prev = kind
        out.append(row)
    return out


def uner(lines):
    out, cur = [], []
    for line in lines:
        line = line.rstrip("\n")
        if line.startswith("#"):
            continue
        if not line.strip():
            if cur:
                out.append(cur)
            cur = []
            continue
        cols = line.split("\t")
        tag = cols[2]
        if tag[2:] not in TYPES:
            tag = "O"
        cur.append((cols[1].replace(" ", "_"), tag))
    if cur:
        out.append(cur)
    return out


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("wikigold", "uner"):
        sys.exit(__doc__)
    with open(sys.argv[2], encoding="utf-8") as f:
        sentences = (wikigold if sys.argv[1] == "wikigold" else uner)(f)
    sentences = [s for s in sentences if s]
    if not sentences:
        sys.exit(f"error: no sentence in {sys.argv[2]}")
    with open(sys.argv[3], "w", encoding="utf-8", newline="\n") as f:
        for s in sentences:
            for token, tag in s:
                f.write(f"{token}\t{tag}\n")
            f.write("\n")


if __name__ == "__main__":
    main()
