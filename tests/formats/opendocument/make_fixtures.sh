#!/bin/sh
# Writes the OpenDocument fixtures with the headless office suite from flat
# sources planted with personal data: a letter, a workbook, a presentation
# and a drawing, each saved as a package, as a template and kept flat. Run
# once by hand; the results are committed (CI never runs this).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
NS='xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0"'
# An 8-by-8 white PNG.
PNG=iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAD0lEQVR4nGP4jwMwDC0JALoev0Ewkwr8AAAAAElFTkSuQmCC

cat > "$work/letter.fodt" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta><meta:initial-creator>Anna Berg</meta:initial-creator><dc:creator>Tomas Lindqvist</dc:creator></office:meta>
 <office:styles>
  <style:style style:name="Anna_20_Berg" style:display-name="Anna Berg" style:family="paragraph"><style:text-properties fo:color="#1f3864"/></style:style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:page-layout style:name="pm1"/>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>Prepared for Anna Berg</text:p></style:header>
   <style:footer><text:p>Reviewer: <text:user-field-get text:name="Reviewer">Tomas Lindqvist</text:user-field-get></text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body>
  <office:text>
   <text:user-field-decls><text:user-field-decl text:name="Reviewer" office:value-type="string" office:string-value="Tomas Lindqvist"/></text:user-field-decls>
   <text:p text:style-name="Anna_20_Berg">Dear <text:span text:style-name="B">Anna</text:span><text:s/>Berg,</text:p>
   <text:p>Thank you for the delivery.<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Checked by Tomas Lindqvist.</text:p></text:note-body></text:note></text:p>
   <text:p>Our contact <office:annotation><dc:creator>Tomas Lindqvist</dc:creator><text:p>Ask Anna Berg first</text:p></office:annotation>is on +46 70 123 45 67, or write to anna.berg@example.com.</text:p>
   <text:p><draw:frame draw:name="Box" text:anchor-type="as-char" svg:width="6cm" svg:height="1cm"><draw:text-box><text:p>Call Anna Berg</text:p></draw:text-box></draw:frame></text:p>
   <text:p><draw:frame draw:name="Logo" text:anchor-type="as-char" svg:width="1cm" svg:height="1cm"><draw:image><office:binary-data>$PNG</office:binary-data></draw:image></draw:frame></text:p>
   <table:table table:name="Contacts">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-row><table:table-cell><text:p>Name</text:p></table:table-cell><table:table-cell><text:p>Phone</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell><text:p>Tomas Lindqvist</text:p></table:table-cell><table:table-cell><text:p>+46 70 123 45 67</text:p></table:table-cell></table:table-row>
   </table:table>
   <text:p>Kind regards, the purchasing team</text:p>
  </office:text>
 </office:body>
</office:document>
EOF

cat > "$work/book.fods" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:meta><dc:creator>Anna Berg</dc:creator></office:meta>
 <office:automatic-styles>
  <number:date-style style:name="N1"><number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>
  <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
 </office:automatic-styles>
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Staff">
    <table:table-row><table:table-cell office:value-type="string"><text:p>Staff list 2024</text:p></table:table-cell></table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>Date of birth</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>Salary</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>Bonus</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><office:annotation><dc:creator>Tomas Lindqvist</dc:creator><text:p>Check with Anna Berg</text:p></office:annotation><text:p>Anna Berg</text:p></table:table-cell>
     <table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="1980-03-04"><text:p>04.03.1980</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="52000"><text:p>52000</text:p></table:table-cell>
     <table:table-cell office:value-type="currency" office:currency="EUR" office:value="1250.5"><text:p>1250.5</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Tomas Lindqvist</text:p></table:table-cell>
     <table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="1975-11-17"><text:p>17.11.1975</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="48000"><text:p>48000</text:p></table:table-cell>
     <table:table-cell office:value-type="currency" office:currency="EUR" office:value="980"><text:p>980</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <table:table table:name="Anna Berg">
    <table:table-row><table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell></table:table-row>
   </table:table>
   <table:table table:name="Totals">
    <table:shapes>
     <draw:frame svg:x="1cm" svg:y="2cm" svg:width="8cm" svg:height="5cm"><draw:object><office:document office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.chart"><office:body><office:chart>
      <chart:chart chart:class="chart:bar" svg:width="8cm" svg:height="5cm"><chart:plot-area table:cell-range-address="'Anna Berg'.A1:'Anna Berg'.A1"><chart:series chart:values-cell-range-address="'Anna Berg'.A1:'Anna Berg'.A1"/></chart:plot-area></chart:chart>
     </office:chart></office:body></office:document></draw:object></draw:frame>
    </table:shapes>
    <table:table-row>
     <table:table-cell table:formula="of:=SUM([.\$Staff.C3:.C4])" office:value-type="float" office:value="100000"><text:p>100000</text:p></table:table-cell>
     <table:table-cell table:formula="of:=['Anna Berg'.A1]*6" office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell>
     <table:table-cell table:formula="of:=&quot;mail &quot;&amp;&quot;anna.berg@example.com&quot;" office:value-type="string" office:string-value="mail anna.berg@example.com"><text:p>mail anna.berg@example.com</text:p></table:table-cell>
    </table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
EOF

cat > "$work/deck.fodp" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:meta><dc:creator>Anna Berg</dc:creator></office:meta>
 <office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" fo:page-height="15.75cm"/></style:page-layout></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body>
  <office:presentation>
   <draw:page draw:name="Welcome" draw:master-page-name="Default">
    <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Project review by <text:span>Anna</text:span> Berg</text:p><text:p>Contact: anna.berg@example.com</text:p></draw:text-box></draw:frame>
    <presentation:notes><draw:frame svg:x="2cm" svg:y="2cm" svg:width="15cm" svg:height="5cm" presentation:class="notes"><draw:text-box><text:p>Thank Tomas Lindqvist</text:p></draw:text-box></draw:frame></presentation:notes>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
EOF

cat > "$work/drawing.fodg" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.graphics">
 <office:meta><dc:creator>Tomas Lindqvist</dc:creator></office:meta>
 <office:automatic-styles><style:page-layout style:name="PM1"/></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body>
  <office:drawing>
   <draw:page draw:name="page1" draw:master-page-name="Default">
    <draw:rect svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="3cm"><text:p>Room booked by Anna Berg</text:p></draw:rect>
    <draw:custom-shape svg:x="2cm" svg:y="6cm" svg:width="10cm" svg:height="3cm"><text:p>Tomas Lindqvist, +46 70 123 45 67</text:p></draw:custom-shape>
   </draw:page>
  </office:drawing>
 </office:body>
</office:document>
EOF

cd "$work"
export HOME="$work"
for pair in letter.fodt:odt letter.fodt:ott book.fods:ods book.fods:ots deck.fodp:odp deck.fodp:otp drawing.fodg:odg drawing.fodg:otg; do
  src=${pair%%:*}
  soffice --headless --convert-to "${pair##*:}" "$src" >/dev/null 2>&1
done
cp letter.fodt letter.odt letter.ott book.fods book.ods book.ots deck.fodp deck.odp deck.otp drawing.fodg drawing.odg drawing.otg "$here/fixtures/"
