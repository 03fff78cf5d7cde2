#!/bin/sh
# Writes the RTF fixtures of the legacy tests with the headless office suite
# from a flat OpenDocument source. Run once by hand; the results are committed
# (CI never runs this).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/letter.fodt" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta>
  <meta:initial-creator>Anna Berg</meta:initial-creator>
  <dc:creator>Tomas Lindqvist</dc:creator>
  <dc:title>Supplier letter</dc:title>
 </office:meta>
 <office:font-face-decls>
  <style:font-face style:name="Cyr" svg:font-family="Liberation Serif" style:font-charset="x-symbol" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/>
 </office:font-face-decls>
 <office:styles/>
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <style:page-layout style:name="pm1"/>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>Prepared for Anna Berg</text:p></style:header>
  </style:master-page>
 </office:master-styles>
 <office:body>
  <office:text>
   <text:p>Dear <text:span text:style-name="B">Anna</text:span> <text:span text:style-name="I">Berg</text:span>,</text:p>
   <text:p>Thank you for the delivery from Northwind Traders Ltd.<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Checked by Tomas Lindqvist.</text:p></text:note-body></text:note></text:p>
   <text:p>Our contact <office:annotation><dc:creator>Tomas Lindqvist</dc:creator><text:p>Ask Anna Berg first</text:p></office:annotation>in Moscow is Иван Петров, in Tokyo 田中太郎.</text:p>
   <table:table table:name="Contacts">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-row>
     <table:table-cell><text:p>Name</text:p></table:table-cell>
     <table:table-cell><text:p>Phone</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell><text:p>Tomas Lindqvist</text:p></table:table-cell>
     <table:table-cell><text:p>+46 70 123 45 67</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <text:p>Kind regards, the purchasing team</text:p>
  </office:text>
 </office:body>
</office:document>
EOF

cat > "$work/plain.fodt" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:p>The quarterly figures are attached.</text:p>
  <text:p>Revenue rose in every region.</text:p>
 </office:text></office:body>
</office:document>
EOF

cd "$work"
soffice --headless --convert-to rtf letter.fodt plain.fodt >/dev/null 2>&1
cp letter.rtf plain.rtf "$here/fixtures/"
