"""Writes the extra training corpora of the entity tagger in tools/ner_data/
as "token<TAB>TAG" lines (BIO over PER/LOC/ORG/MISC), a blank line between
sentences, from their published files.

Usage: python3 tools/build_ner_corpora.py wikigold WIKIGOLD_CONLL OUT
       python3 tools/build_ner_corpora.py uner UNER_IOB2 OUT
       python3 tools/build_ner_corpora.py crossner CROSSNER_TXT... OUT
       python3 tools/build_ner_corpora.py litbank LITBANK_COREF_BRAT_DIR OUT
       python3 tools/build_ner_corpora.py docred DOCRED_JSON... OUT

wikigold: space-separated "token TAG" lines tagged IO ("I-ORG" only) with
"-DOCSTART-" lines between articles; a run of tokens of one type becomes one
entity. uner: the Universal NER release files ("#" comments, then
"index<TAB>token<TAB>tag<TAB>..." lines, tags already BIO; OTH -> O).
crossner: "token<TAB>tag" BIO files over the domain types of CrossNER, mapped
by CROSSNER_TYPES. litbank: the brat files of LitBank's coreference layer
(NAME.txt, one sentence a line, tokens between spaces; NAME.ann, mentions by
character offsets); only proper-noun mentions (PROP_*) are entities, the
outermost where they nest. docred: DocRED-style JSON (a list of documents with
"sents" and "vertexSet" mentions by sentence and token range); TIME and NUM
are not entities and MISC mentions are written untagged. DocRED tags a
demonym as LOC ("German racer"), where the web-text corpora leave it
untagged; untagging them cost person names on held-out slices of the other
corpora, so they stay as DocRED has them.
OUT ending in ".gz" is written gzip-compressed.
Stops with an error, writing nothing, when the input holds no sentence.
"""
import gzip
import json
import os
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


# CrossNER's domain types as the tagger's: people of every trade are PER;
# parties, bands, universities and magazines are ORG (the web-text corpora
# tag a band or a newspaper as an organisation); countries and places LOC;
# everything else (works, awards, events, fields, ...) MISC.
CROSSNER_TYPES = {
    "person": "PER", "politician": "PER", "scientist": "PER", "writer": "PER",
    "musicalartist": "PER", "researcher": "PER",
    "organisation": "ORG", "politicalparty": "ORG", "university": "ORG", "band": "ORG",
    "magazine": "ORG",
    "country": "LOC", "location": "LOC",
}


def crossner(lines):
    out, cur = [], []
    for line in lines:
        line = line.rstrip("\n")
        if not line.strip():
            if cur:
                out.append(cur)
            cur = []
            continue
        token, tag = line.split("\t")
        if tag != "O":
            tag = tag[:2] + CROSSNER_TYPES.get(tag[2:], "MISC")
        cur.append((token, tag))
    if cur:
        out.append(cur)
    return out


def spans_to_bio(tokens, spans):
    """BIO tags of `tokens` for (start, end, type) token spans: a span inside
    or overlapping one already placed (longer first) is dropped."""
    tags = ["O"] * len(tokens)
    for start, end, kind in sorted(spans, key=lambda s: (s[0] - s[1], s[0])):
        if start >= end or any(t != "O" for t in tags[start:end]):
            continue
        tags[start] = "B-" + kind
        for i in range(start + 1, end):
            tags[i] = "I-" + kind
    return list(zip(tokens, tags))


# LitBank's ACE types: facilities and geo-political entities are places, as in
# the web-text corpora ("Central Park", "Hilton Hotel" are LOC there).
LITBANK_TYPES = {"PER": "PER", "ORG": "ORG", "LOC": "LOC", "GPE": "LOC", "FAC": "LOC", "VEH": "MISC"}


def litbank(folder):
    out = []
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".ann"))
    for name in names:
        with open(os.path.join(folder, name + ".txt"), encoding="utf-8") as f:
            text = f.read()
        mentions = []
        with open(os.path.join(folder, name + ".ann"), encoding="utf-8") as f:
            for line in f:
                cols = line.rstrip("\n").split("\t")
                if len(cols) < 2 or not cols[0].startswith("T"):
                    continue
                head = cols[1].split(" ")
                if len(head) != 3 or not head[0].startswith("PROP_"):
                    continue
                kind = LITBANK_TYPES.get(head[0][5:])
                if kind:
                    mentions.append((int(head[1]), int(head[2]), kind))
        offset = 0
        for line in text.split("\n"):
            tokens, starts, ends = [], [], []
            pos = 0
            for tok in line.split(" "):
                if tok:
                    tokens.append(tok)
                    starts.append(offset + pos)
                    ends.append(offset + pos + len(tok))
                pos += len(tok) + 1
            spans = []
            for b, e, kind in mentions:
                if b < offset or e > offset + len(line):
                    continue
                first = next((i for i, s in enumerate(starts) if s == b), None)
                last = next((i for i, x in enumerate(ends) if x == e), None)
                if first is not None and last is not None:
                    spans.append((first, last + 1, kind))
            if tokens:
                out.append(spans_to_bio(tokens, spans))
            offset += len(line) + 1
    return out


def docred(docs):
    out = []
    for doc in docs:
        spans = [[] for _ in doc["sents"]]
        for ent in doc["vertexSet"]:
            for m in ent:
                kind = m["type"]
                if kind not in TYPES:
                    continue
                start, end = m["pos"]
                spans[m["sent_id"]].append((start, end, kind))
        for tokens, sent_spans in zip(doc["sents"], spans):
            # MISC names (works, events, awards, languages) hide the names
            # inside them but are written untagged, as the web-text corpora
            # have them: trained as MISC they made the tagger call more
            # capitalised phrases MISC and fewer ORG on held-out web text.
            placed = spans_to_bio(tokens, sent_spans)
            out.append([(t.replace(" ", "_"), "O" if tag.endswith("-MISC") else tag) for t, tag in placed])
    return out


def main():
    kinds = ("wikigold", "uner", "crossner", "litbank", "docred")
    if len(sys.argv) < 4 or sys.argv[1] not in kinds:
        sys.exit(__doc__)
    kind, inputs, target = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    if kind in ("wikigold", "uner", "litbank") and len(inputs) != 1:
        sys.exit(__doc__)
    sentences = []
    for path in inputs:
        if kind == "litbank":
            sentences += litbank(path)
        elif kind == "docred":
            with open(path, encoding="utf-8") as f:
                sentences += docred(json.load(f))
        else:
            with open(path, encoding="utf-8") as f:
                sentences += {"wikigold": wikigold, "uner": uner, "crossner": crossner}[kind](f)
    sentences = [s for s in sentences if s]
    if not sentences:
        sys.exit(f"error: no sentence in {' '.join(inputs)}")
    text = "".join("".join(f"{token}\t{tag}\n" for token, tag in s) + "\n" for s in sentences).encode("utf-8")
    with open(target, "wb") as f:
        if target.endswith(".gz"):
            # No name and no time in the header: the same input gives the same bytes.
            with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
                z.write(text)
        else:
            f.write(text)


if __name__ == "__main__":
    main()
