#!/bin/sh
# Writes the Word, Excel and PowerPoint files with pictures that the
# whole-program picture tests read, saved by the headless office suite (which
# keeps each picture's bytes as it was given): a scanned letter naming Dana
# Whitcombe whose JPEG carries an artist, a GPS position and an EXIF
# thumbnail, and a signed closing with a pen stroke over a signature line
# (scan.docx); a slide showing the letter, with a document thumbnail of the
# slide added here since the suite writes none (board.pptx); a sheet with a
# picture of a name and an e-mail address whose PNG holds a text chunk
# naming its author (chart.xlsx). Pictures are drawn by ImageMagick in
# DejaVu Sans. Run once by hand; the results are committed (CI never runs
# this).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME="$work"
C=/usr/bin/convert
F="-font DejaVu-Sans -pointsize 44 -fill black"

$C -size 900x260 xc:white $F -annotate +40+90 'Dear Dana Whitcombe,' -annotate +40+170 'Phone 0161 496 0734' \
  -quality 92 letter.jpg
$C letter.jpg -resize 160x -quality 80 letter-thumb.jpg
$C -size 900x360 xc:white $F -pointsize 40 -annotate +40+70 'Yours sincerely,' \
  -stroke black -strokewidth 5 -fill none \
  -draw "path 'M 60,190 C 110,110 150,250 200,170 S 280,120 320,200 S 400,150 450,185'" \
  -strokewidth 2 -draw "line 40,220 520,220" -stroke none -fill black \
  -annotate +40+270 'Signature' -annotate +40+330 'Dana Whitcombe' signature.png
$C -size 900x200 xc:white $F -annotate +40+90 'Prepared by Dana Whitcombe' \
  -annotate +40+160 'dana.whitcombe@example.org' -set comment 'Author: Dana Whitcombe' chart.png

# The letter's EXIF block: IFD0 with the artist and a GPS pointer, the GPS
# directory, and IFD1 pointing at the thumbnail JPEG, little-endian.
python3 - letter.jpg letter-thumb.jpg letter-exif.jpg <<'EOF'
import struct, sys
jpeg, thumb = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()

def ifd(entries, extra_at, next_off):
    out, extra = struct.pack('<H', len(entries)), b''
    for tag, typ, count, payload in entries:
        if len(payload) <= 4:
            out += struct.pack('<HHI', tag, typ, count) + payload.ljust(4, b'\0')
        else:
            out += struct.pack('<HHII', tag, typ, count, extra_at + len(extra))
            extra += payload + (b'\0' if len(payload) % 2 else b'')
    return out + struct.pack('<I', next_off), extra

size = lambda n: 2 + 12 * n + 4
artist = b'Dana Whitcombe\0'
ifd0_extra_at = 8 + size(2)
gps_at = ifd0_extra_at + len(artist) + len(artist) % 2
gps_entries = [(0, 1, 4, bytes([2, 2, 0, 0])), (1, 2, 2, b'N\0'),
               (2, 5, 3, struct.pack('<6I', 51, 1, 28, 1, 4012, 100)), (3, 2, 2, b'W\0'),
               (4, 5, 3, struct.pack('<6I', 0, 1, 7, 1, 3911, 100))]
gps, gps_extra = ifd(gps_entries, gps_at + size(len(gps_entries)), 0)
ifd1_at = gps_at + len(gps) + len(gps_extra)
thumb_at = ifd1_at + size(3)
ifd0, ifd0_extra = ifd([(315, 2, len(artist), artist), (34853, 4, 1, struct.pack('<I', gps_at))],
                       ifd0_extra_at, ifd1_at)
ifd1, _ = ifd([(259, 3, 1, struct.pack('<H', 6)), (513, 4, 1, struct.pack('<I', thumb_at)),
               (514, 4, 1, struct.pack('<I', len(thumb)))], thumb_at, 0)
body = b'Exif\0\0II*\0' + struct.pack('<I', 8) + ifd0 + ifd0_extra + gps + gps_extra + ifd1 + thumb
open(sys.argv[3], 'wb').write(jpeg[:2] + b'\xFF\xE1' + struct.pack('>H', len(body) + 2) + body + jpeg[2:])
EOF

NS='xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"'
# A picture frame holding a file's bytes: file, name, width, height, placement.
img() {
  echo "<draw:frame draw:name=\"$2\" text:anchor-type=\"as-char\" svg:width=\"$3\" svg:height=\"$4\" ${5:-}><draw:image><office:binary-data>$(base64 -w0 "$1")</office:binary-data></draw:image></draw:frame>"
}

cat > scan.fodt <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:p>Scanned letter from the depot, page 1.</text:p>
  <text:p>$(img letter-exif.jpg Letter 15cm 4.33cm)</text:p>
  <text:p>Signed copy:</text:p>
  <text:p>$(img signature.png Signature 15cm 6cm)</text:p>
 </office:text></office:body>
</office:document>
EOF

cat > board.fodp <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:master-styles><style:master-page style:name="Default"/></office:master-styles>
 <office:body><office:presentation><draw:page draw:name="Scan" draw:master-page-name="Default">
  <draw:frame svg:x="2cm" svg:y="1cm" svg:width="20cm" svg:height="2cm"><draw:text-box><text:p>Depot scan</text:p></draw:text-box></draw:frame>
  $(img letter.jpg Letter 20cm 5.78cm 'svg:x="2cm" svg:y="4cm"')
 </draw:page></office:presentation></office:body>
</office:document>
EOF

cat > chart.fods <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Stock">
  <table:shapes>$(img chart.png Chart 15cm 3.33cm 'svg:x="1cm" svg:y="2cm"')</table:shapes>
  <table:table-row><table:table-cell office:value-type="string"><text:p>Item</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Count</text:p></table:table-cell></table:table-row>
  <table:table-row><table:table-cell office:value-type="string"><text:p>Pallets</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="12"><text:p>12</text:p></table:table-cell></table:table-row>
 </table:table></office:spreadsheet></office:body>
</office:document>
EOF

soffice --headless --convert-to docx:"MS Word 2007 XML" scan.fodt >/dev/null 2>&1
soffice --headless --convert-to pptx:"Impress MS PowerPoint 2007 XML" board.fodp >/dev/null 2>&1
soffice --headless --convert-to xlsx:"Calc MS Excel 2007 XML" chart.fods >/dev/null 2>&1

# The deck's thumbnail: its slide drawn by the suite, made small, named by
# the package's root relationships.
soffice --headless --convert-to png board.pptx >/dev/null 2>&1
$C board.png -resize 256x -quality 85 thumbnail.jpeg
python3 - board.pptx thumbnail.jpeg <<'EOF'
import sys, zipfile
path, thumb = sys.argv[1], open(sys.argv[2], 'rb').read()
src = zipfile.ZipFile(path)
members = [(i, src.read(i.filename)) for i in src.infolist()]
src.close()
rel = (b'<Relationship Id="rIdThumb" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
       b'metadata/thumbnail" Target="docProps/thumbnail.jpeg"/></Relationships>')
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as out:
    for info, data in members:
        if info.filename == '_rels/.rels':
            data = data.replace(b'</Relationships>', rel)
        if info.filename == '[Content_Types].xml' and b'Extension="jpeg"' not in data:
            data = data.replace(b'<Override', b'<Default Extension="jpeg" ContentType="image/jpeg"/><Override', 1)
        out.writestr(info, data)
    out.writestr(zipfile.ZipInfo('docProps/thumbnail.jpeg', (2024, 1, 1, 0, 0, 0)), thumb)
EOF

mkdir -p "$here/fixtures"
cp scan.docx board.pptx chart.xlsx "$here/fixtures/"
