#!/usr/bin/env bash
# Regenerates the PDF fixtures: cuts DejaVu Sans down to printable ASCII (so
# the embedded fonts stay small) and writes the files through MuPDF.
# Usage: make_fixtures.sh BUILD_DIR   (after building tw-pdf-fixtures)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build directory}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --unicodes=U+0020-007E \
  --output-file="$tmp/sans.ttf" --no-hinting --desubroutinize
"$build/tests/formats/pdf/tw-pdf-fixtures" "$tmp/sans.ttf" "$here/fixtures"
