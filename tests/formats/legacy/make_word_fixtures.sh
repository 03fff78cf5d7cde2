#!/bin/sh
# Writes the Word 97-2003 fixtures of the legacy tests with the headless office
# suite from flat OpenDocument sources. Run once by hand; the results are
# committed (CI never runs this). letter.doc plants personal names in the body,
# a table with a merged cell and a nested table, numbered and bullet lists, a
# landscape two-column section, first-page and ordinary headers and footers, a
# comment, a footnote, an endnote, a hyperlink and the document's author;
# extras.doc holds a PNG picture, a text box and a name only in deleted text.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/letter.fodt" <<'FODT'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta>
  <meta:initial-creator>Anna Berg</meta:initial-creator>
  <dc:creator>Tomas Lindqvist</dc:creator>
  <dc:title>Supplier letter</dc:title>
 </office:meta>
 <office:styles>
  <style:style style:name="Standard" style:family="paragraph"/>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <style:style style:name="Wide" style:family="paragraph" style:master-page-name="Landscape"/>
  <style:style style:name="Back" style:family="paragraph" style:master-page-name="Standard"/>
  <style:style style:name="Sect" style:family="section"><style:section-properties><style:columns fo:column-count="2" fo:column-gap="0.5cm"/></style:section-properties></style:style>
  <text:list-style style:name="Num">
   <text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1"/>
   <text:list-level-style-number text:level="2" style:num-suffix="." style:num-format="1" text:display-levels="2"/>
  </text:list-style>
  <text:list-style style:name="Bul">
   <text:list-level-style-bullet text:level="1" text:bullet-char="•"/>
  </text:list-style>
  <style:page-layout style:name="pm1"/>
  <style:page-layout style:name="pm2"><style:page-layout-properties fo:page-width="29.7cm" fo:page-height="21cm" style:print-orientation="landscape"/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>Prepared for Anna Berg</text:p></style:header>
   <style:header-first><text:p>First page of Tomas Lindqvist</text:p></style:header-first>
   <style:footer><text:p>Footer by Maria Lopez</text:p></style:footer>
  </style:master-page>
  <style:master-page style:name="Landscape" style:page-layout-name="pm2"/>
 </office:master-styles>
 <office:body>
  <office:text>
   <text:p>Dear <text:span text:style-name="B">Anna</text:span> <text:span text:style-name="I">Berg</text:span>,</text:p>
   <text:p>Thank you for the delivery from Northwind Traders Ltd.<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Checked by Tomas Lindqvist.</text:p></text:note-body></text:note> See <text:a xlink:type="simple" xlink:href="https://example.org/berg">the page of Anna Berg</text:a>.</text:p>
   <text:p>Our contact <office:annotation><dc:creator>Tomas Lindqvist</dc:creator><text:p>Ask Anna Berg first</text:p></office:annotation>in Moscow is Иван Петров.<text:note text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>Confirmed by Maria Lopez.</text:p></text:note-body></text:note></text:p>
   <text:list text:style-name="Num">
    <text:list-item><text:p>Call Maria Lopez</text:p>
     <text:list><text:list-item><text:p>Before noon</text:p></text:list-item></text:list></text:list-item>
    <text:list-item><text:p>Send the contract</text:p></text:list-item>
   </text:list>
   <text:list text:style-name="Bul">
    <text:list-item><text:p>Bring the invoice</text:p></text:list-item>
   </text:list>
   <table:table table:name="Contacts">
    <table:table-column table:number-columns-repeated="3"/>
    <table:table-row>
     <table:table-cell table:number-columns-spanned="2"><text:p>Contacts</text:p></table:table-cell>
     <table:covered-table-cell/>
     <table:table-cell><text:p>Phone</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell><text:p>Name</text:p></table:table-cell>
     <table:table-cell><text:p>Tomas Lindqvist</text:p></table:table-cell>
     <table:table-cell>
      <table:table table:name="Inner">
       <table:table-column table:number-columns-repeated="2"/>
       <table:table-row>
        <table:table-cell><text:p>Mobile</text:p></table:table-cell>
        <table:table-cell><text:p>+46 70 123 45 67</text:p></table:table-cell>
       </table:table-row>
      </table:table>
     </table:table-cell>
    </table:table-row>
   </table:table>
   <text:p text:style-name="Wide">This page is wide, written for Maria Lopez.</text:p>
   <text:section text:name="Cols" text:style-name="Sect">
    <text:p>Two columns of text about the supply agreement.</text:p>
   </text:section>
   <text:p text:style-name="Back">Kind regards, the purchasing team</text:p>
  </office:text>
 </office:body>
</office:document>
FODT

cat > "$work/plain.fodt" <<'FODT'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:p>The quarterly figures are attached.</text:p>
  <text:p>Revenue rose in every region.</text:p>
 </office:text></office:body>
</office:document>
FODT

png=$(python3 - <<'PY'
import base64, struct, zlib
w, h = 40, 30
rows = b"".join(b"\0" + b"".join(bytes((x * 6 % 256, y * 8 % 256, 120)) for x in range(w)) for y in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
print(base64.b64encode(png).decode())
PY
)

cat > "$work/extras.fodt" <<FODT
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:tracked-changes>
   <text:changed-region text:id="ct1"><text:deletion><office:change-info><dc:creator>Editor</dc:creator><dc:date>2024-01-02T10:00:00</dc:date></office:change-info><text:p>Karl Svensson</text:p></text:deletion></text:changed-region>
  </text:tracked-changes>
  <text:p>The report was checked by<text:change text:change-id="ct1"/> the team.</text:p>
  <text:p>Chart: <draw:frame draw:name="Chart" text:anchor-type="as-char" svg:width="2cm" svg:height="1.5cm"><draw:image><office:binary-data>$png</office:binary-data></draw:image></draw:frame> end of chart.</text:p>
  <text:p><draw:frame draw:name="Box" text:anchor-type="paragraph" svg:width="5cm" svg:height="2cm" svg:x="1cm" svg:y="0cm"><draw:text-box><text:p>Boxed note for Anna Berg</text:p></draw:text-box></draw:frame>After the box.</text:p>
 </office:text></office:body>
</office:document>
FODT

cd "$work"
soffice --headless --convert-to 'doc:MS Word 97' letter.fodt plain.fodt extras.fodt >/dev/null 2>&1
cp letter.doc plain.doc extras.doc "$here/fixtures/"
