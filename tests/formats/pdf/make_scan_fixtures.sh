#!/usr/bin/env bash
# Regenerates the scanned-letter fixtures (fixtures/scans/): a short letter
# with made-up personal details and a received stamp are rendered at 300 dpi
# by Ghostscript and written as scans of several kinds by
# tw-pdf-scan-fixtures; the same letter printed as outlines only (no fonts)
# is written by Ghostscript itself.
# Usage: make_scan_fixtures.sh BUILD_DIR   (after building tw-pdf-scan-fixtures)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build directory}
out="$here/fixtures/scans"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cat > "$tmp/letter.ps" <<'PS'
%!PS
<< /PageSize [396 360] >> setpagedevice
/Helvetica-Bold findfont 13 scalefont setfont
30 325 moveto (Halvern Instruments Ltd) show
/Helvetica findfont 11 scalefont setfont
30 309 moveto (2 Quay Street, Bristol BS1 4XY) show
30 270 moveto (Dear Margaret Thornbury,) show
30 245 moveto (Thank you for your call on 07700 900461 about) show
30 230 moveto (the order. We will write to m.thornbury@example.org) show
30 215 moveto (once the parts arrive.) show
30 180 moveto (Yours sincerely,) show
30 150 moveto (Order desk, Halvern Instruments Ltd) show
showpage
PS
cat > "$tmp/stamp.ps" <<'PS'
%!PS
<< /PageSize [216 72] >> setpagedevice
2 setlinewidth 4 4 208 64 rectstroke
/Helvetica-Bold findfont 12 scalefont setfont
14 46 moveto (RECEIVED 3 MARCH 2026) show
/Helvetica findfont 11 scalefont setfont
14 22 moveto (Signed: Margaret Thornbury) show
showpage
PS
gs_common=(-q -dSAFER -dBATCH -dNOPAUSE)
for name in letter stamp; do
  gs "${gs_common[@]}" -sDEVICE=pgmraw -r300 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
    -sOutputFile="$tmp/$name.pgm" "$tmp/$name.ps"
done
"$build/tests/formats/pdf/tw-pdf-scan-fixtures" "$tmp/letter.pgm" "$tmp/stamp.pgm" "$out"
gs "${gs_common[@]}" -sDEVICE=pdfwrite -dNoOutputFonts -sOutputFile="$out/outlines.pdf" "$tmp/letter.ps"
