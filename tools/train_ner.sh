#!/usr/bin/env bash
# Regenerates detect/ner_model.twz from the annotated corpora (train splits
# only; the dev splits are scored after training), the name lists and the
# organisation list.
# Deterministic. usage: tools/train_ner.sh [DATA_DIR] (default ../shared/data)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-$root/../shared/data}
ner=$data/ner
cmake --build "$root/build" --target tw-ner-train
"$root/build/tools/tw-ner-train" "$root/detect/ner_model.twz" 8 "$data" \
  --organisations "$root/tools/ner_data/organisations.txt" \
  "$ner/uner_en_ewt/train.prerelease-2022.conll" "$ner/btc/train.conll" "$ner/wnut17/train.conll" \
  "$ner/gum_named/cc-by/train.conll" "$ner/gum_named/cc-by-sa/train.conll" "$ner/sec_filings/train.conll" \
  --dev "$ner/uner_en_ewt/dev.conll" "$ner/btc/dev.conll" "$ner/wnut17/dev.conll" \
  "$ner/gum_named/cc-by/dev.conll" "$ner/gum_named/cc-by-sa/dev.conll" \
  --word-layer --taggers 3
