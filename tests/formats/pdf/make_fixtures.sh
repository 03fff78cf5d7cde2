#!/usr/bin/env bash
# Regenerates the PDF fixtures: cuts DejaVu Sans down to printable ASCII (so
# the embedded fonts stay small) and writes the files through MuPDF; then
# prints the same letter from plain text with the office suite (headless).
# Usage: make_fixtures.sh BUILD_DIR   (after building tw-pdf-fixtures)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build directory}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --unicodes=U+0020-007E \
  --output-file="$tmp/sans.ttf" --no-hinting --desubroutinize
"$build/tests/formats/pdf/tw-pdf-fixtures" "$tmp/sans.ttf" "$here/fixtures"
cat > "$tmp/office-letter.txt" <<'EOF'
Halvern Instruments Ltd
2 Quay Street, Bristol BS1 4XY
Tel 0117 496 0300

Dear Margaret Thornbury,

Thank you for your call on 07700 900461 about the order. We will write to m.thornbury@example.org and to 14 Larch Road once the parts arrive. Ms Thornbury may also visit us.

Yours sincerely,
Halvern Instruments Ltd
EOF
soffice -env:UserInstallation="file://$tmp/profile" --headless --convert-to pdf --outdir "$tmp" "$tmp/office-letter.txt"
cp "$tmp/office-letter.pdf" "$here/fixtures/office-letter.pdf"
