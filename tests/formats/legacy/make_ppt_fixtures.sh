#!/bin/sh
# Writes the presentation fixture of the legacy tests: a planted flat
# OpenDocument presentation saved as PowerPoint 97-2003 by the headless office
# suite. Run once by hand; the results are committed (CI
# never runs this). Needs soffice and ImageMagick's convert.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

png=$(python3 - <<'PY'
import base64, struct, zlib
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
w, h = 8, 6
rows = b"".join(b"\x00" + bytes([40, 160, 60]) * w for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
print(base64.b64encode(png).decode())
PY
)
jpeg=$(convert -size 16x12 xc:'#c03030' jpg:- | base64 -w0)
printf '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect x="2" y="2" width="36" height="26" fill="#3060c0"/></svg>' > "$work/pic.svg"
(cd "$work" && soffice --headless --convert-to emf pic.svg >/dev/null 2>&1)
emf=$(base64 -w0 "$work/pic.emf")

cat > "$work/deck.fodp" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:smil="urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:meta><dc:title>Plan for Margaret Holloway</dc:title><meta:initial-creator>Margaret Holloway</meta:initial-creator><dc:creator>Margaret Holloway</dc:creator></office:meta>
 <office:styles>
  <draw:gradient draw:name="g1" draw:style="linear" draw:start-color="#ff0000" draw:end-color="#0000ff" draw:angle="0"/>
  <draw:fill-image draw:name="f1"><office:binary-data>$png</office:binary-data></draw:fill-image>
  <draw:marker draw:name="Arrow" svg:viewBox="0 0 20 30" svg:d="M10 0l-10 30h20z"/>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="plain" style:family="presentation"><style:graphic-properties draw:fill="none" draw:stroke="none"/></style:style>
  <style:style style:name="grad" style:family="graphic"><style:graphic-properties draw:fill="gradient" draw:fill-gradient-name="g1"/></style:style>
  <style:style style:name="pict" style:family="graphic"><style:graphic-properties draw:fill="bitmap" draw:fill-image-name="f1" style:repeat="stretch"/></style:style>
  <style:style style:name="arrow" style:family="graphic"><style:graphic-properties draw:marker-end="Arrow" draw:marker-end-width="0.3cm" draw:stroke-dash="none"/></style:style>
  <style:style style:name="hidden" style:family="graphic"><style:graphic-properties draw:display="none"/></style:style>
  <style:style style:name="dp1" style:family="drawing-page"><style:drawing-page-properties presentation:display-footer="true" presentation:display-page-number="true" presentation:display-date-time="true"/></style:style>
  <text:list-style style:name="num"><text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="." text:start-value="4"/></text:list-style>
 </office:automatic-styles>
 <office:body><office:presentation>
  <presentation:footer-decl presentation:name="ftr1">Prepared by Margaret Holloway</presentation:footer-decl>
  <presentation:date-time-decl presentation:name="dtd1" presentation:source="current-date" style:data-style-name=""/>
  <draw:page draw:name="One" draw:style-name="dp1" presentation:use-footer-name="ftr1" presentation:use-date-time-name="dtd1">
   <draw:frame presentation:class="title" presentation:style-name="plain" svg:x="2cm" svg:y="1cm" svg:width="24cm" svg:height="3cm"><draw:text-box><text:p>Review of Margaret Holloway</text:p></draw:text-box></draw:frame>
   <draw:frame presentation:class="outline" presentation:style-name="plain" svg:x="2cm" svg:y="5cm" svg:width="24cm" svg:height="6cm"><draw:text-box>
    <text:list><text:list-item><text:p>Contact margaret.holloway@example.com</text:p><text:list><text:list-item><text:p>Phone 020 7946 0321</text:p></text:list-item></text:list></text:list-item>
    <text:list-item><text:p>See <text:a xlink:href="http://www.example.org/holloway">the Holloway file</text:a> for more</text:p></text:list-item></text:list>
   </draw:text-box></draw:frame>
   <draw:frame presentation:style-name="plain" svg:x="2cm" svg:y="12cm" svg:width="24cm" svg:height="4cm"><draw:text-box>
    <text:list text:style-name="num"><text:list-item><text:p>First step for Holloway</text:p></text:list-item><text:list-item><text:p>Second step</text:p></text:list-item></text:list>
   </draw:text-box></draw:frame>
   <presentation:notes><draw:frame presentation:class="notes" svg:x="2cm" svg:y="14cm" svg:width="17cm" svg:height="10cm"><draw:text-box><text:p>Speaker: call Margaret Holloway on Tuesday</text:p></draw:text-box></draw:frame></presentation:notes>
  </draw:page>
  <draw:page draw:name="Two" draw:style-name="dp1" presentation:use-footer-name="ftr1">
   <draw:custom-shape draw:style-name="grad" svg:x="3cm" svg:y="3cm" svg:width="6cm" svg:height="4cm" draw:transform="rotate (1.5707963) translate (3cm 9cm)"><text:p>Rotated Holloway</text:p><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>
   <draw:g><draw:rect draw:style-name="pict" svg:x="10cm" svg:y="3cm" svg:width="4cm" svg:height="2cm"><text:p>Group Holloway</text:p></draw:rect><draw:g><draw:ellipse svg:x="15cm" svg:y="3cm" svg:width="4cm" svg:height="2cm"/><draw:rect svg:x="20cm" svg:y="3cm" svg:width="2cm" svg:height="2cm"/></draw:g></draw:g>
   <draw:polygon svg:x="3cm" svg:y="10cm" svg:width="5cm" svg:height="5cm" svg:viewBox="0 0 5000 5000" draw:points="0,0 5000,1000 2500,5000"/>
   <draw:path svg:x="9cm" svg:y="10cm" svg:width="4cm" svg:height="4cm" svg:viewBox="0 0 4000 4000" svg:d="M0 0C1000 4000 3000 4000 4000 0"/>
   <draw:connector draw:style-name="arrow" svg:x1="14cm" svg:y1="10cm" svg:x2="20cm" svg:y2="14cm"/>
   <draw:line draw:style-name="arrow" svg:x1="20cm" svg:y1="16cm" svg:x2="14cm" svg:y2="18cm"/>
   <draw:custom-shape draw:style-name="hidden" svg:x="22cm" svg:y="10cm" svg:width="3cm" svg:height="2cm"><text:p>Hidden Holloway</text:p><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>
   <draw:custom-shape svg:x="2cm" svg:y="16cm" svg:width="8cm" svg:height="2cm"><text:p>Holloway Fontwork</text:p><draw:enhanced-geometry draw:type="fontwork-plain-text" draw:text-path="true" draw:text-path-mode="shape" draw:text-path-scale="shape"/></draw:custom-shape>
  </draw:page>
  <draw:page draw:name="Three">
   <draw:frame svg:x="2cm" svg:y="2cm" svg:width="4cm" svg:height="3cm"><draw:image><office:binary-data>$png</office:binary-data></draw:image></draw:frame>
   <draw:frame svg:x="8cm" svg:y="2cm" svg:width="4cm" svg:height="3cm"><draw:image><office:binary-data>$jpeg</office:binary-data></draw:image></draw:frame>
   <draw:frame svg:x="14cm" svg:y="2cm" svg:width="4cm" svg:height="3cm"><draw:image><office:binary-data>$emf</office:binary-data></draw:image></draw:frame>
   <draw:custom-shape svg:x="2cm" svg:y="8cm" svg:width="6cm" svg:height="3cm" draw:transform="scale (-1 1) translate (8cm 8cm)"><text:p>Flipped</text:p><draw:enhanced-geometry draw:type="right-arrow" draw:mirror-horizontal="true"/></draw:custom-shape>
  </draw:page>
 </office:presentation></office:body>
</office:document>
EOF

cd "$work"
# The suite's .pps and .pot filters write the very bytes of its .ppt filter
# (the kind lies only in the name), so one file serves the tests of all three.
cp deck.fodp deck_pps.fodp
soffice --headless --convert-to "ppt:MS PowerPoint 97" deck.fodp >/dev/null 2>&1
soffice --headless --convert-to "pps:MS PowerPoint 97 AutoPlay" deck_pps.fodp >/dev/null 2>&1
cmp deck.ppt deck_pps.pps
cp deck.ppt "$here/fixtures/deck.ppt"
