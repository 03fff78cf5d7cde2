#!/bin/sh
# Writes the Word and PowerPoint fixtures of the office tests with the
# headless office suite from flat OpenDocument sources. Run once by hand; the
# results are committed (CI never runs this).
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
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta>
  <meta:initial-creator>Anna Berg</meta:initial-creator>
  <dc:creator>Tomas Lindqvist</dc:creator>
  <dc:title>Supplier letter</dc:title>
 </office:meta>
 <office:styles/>
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="BI" style:family="text"><style:text-properties fo:font-weight="bold" fo:font-style="italic"/></style:style>
  <style:page-layout style:name="pm1"><style:header-style/><style:footer-style/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>Northwind Depot, Harbour Road 4</text:p></style:header>
   <style:footer><text:p>Prepared by Tomas Lindqvist</text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body>
  <office:text>
   <text:p>Dear Anna <text:span text:style-name="B">Be</text:span><text:span text:style-name="BI">rg</text:span>,</text:p>
   <text:p>The pallets arrive on Monday.<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Confirmed by Tomas Lindqvist.</text:p></text:note-body></text:note></text:p>
   <text:p><office:annotation><dc:creator>Tomas Lindqvist</dc:creator><text:p>Ask Anna Berg about the invoice.</text:p></office:annotation>The invoice follows.</text:p>
   <table:table table:name="Contacts">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-row><table:table-cell><text:p>Role</text:p></table:table-cell><table:table-cell><text:p>Name</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell><text:p>Buyer</text:p></table:table-cell><table:table-cell><text:p>Anna Berg</text:p></table:table-cell></table:table-row>
   </table:table>
   <text:p><draw:frame draw:name="Box" text:anchor-type="paragraph" svg:width="6cm" svg:height="2cm"><draw:text-box><text:p>Call Tomas Lindqvist first.</text:p></draw:text-box></draw:frame>Kind regards</text:p>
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
  <text:p>The pallets arrive on Monday.</text:p>
  <text:p>The invoice follows.</text:p>
 </office:text></office:body>
</office:document>
EOF

cat > "$work/addresses.fodt" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:page-layout style:name="pm1"><style:header-style/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>Chartered surveyors since 1987</text:p></style:header>
  </style:master-page>
 </office:master-styles>
 <office:body><office:text>
  <text:p>Brackenfield Surveys Ltd<text:line-break/>229 Conway Hollow<text:line-break/>Marlow Ridge, OR 97035</text:p>
  <text:p>Anna Berg<text:line-break/>17 Orchard Rise<text:line-break/>Westbury, OR 97301</text:p>
  <text:p>Dear Anna Berg,</text:p>
  <text:p>Our survey of the roof is enclosed.</text:p>
 </office:text></office:body>
</office:document>
EOF

cat > "$work/review.fodp" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:meta><meta:initial-creator>Anna Berg</meta:initial-creator><dc:creator>Tomas Lindqvist</dc:creator></office:meta>
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default"/></office:master-styles>
 <office:body>
  <office:presentation>
   <draw:page draw:name="Review" draw:master-page-name="Default">
    <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Quarterly review</text:p></draw:text-box></draw:frame>
    <draw:frame svg:x="2cm" svg:y="6cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Presented by Anna <text:span text:style-name="B">Berg</text:span></text:p></draw:text-box></draw:frame>
    <presentation:notes><draw:frame svg:x="2cm" svg:y="14cm" svg:width="16cm" svg:height="4cm" presentation:class="notes"><draw:text-box><text:p>Remind Tomas Lindqvist about the figures.</text:p></draw:text-box></draw:frame></presentation:notes>
   </draw:page>
   <draw:page draw:name="Plain" draw:master-page-name="Default">
    <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Volumes rose in spring.</text:p></draw:text-box></draw:frame>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
EOF

cat > "$work/plain.fodp" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:master-styles><style:master-page style:name="Default"/></office:master-styles>
 <office:body>
  <office:presentation>
   <draw:page draw:name="Plain" draw:master-page-name="Default">
    <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Volumes rose in spring.</text:p></draw:text-box></draw:frame>
    <presentation:notes><draw:frame svg:x="2cm" svg:y="14cm" svg:width="16cm" svg:height="4cm" presentation:class="notes"><draw:text-box><text:p>Mention the new depot.</text:p></draw:text-box></draw:frame></presentation:notes>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
EOF

cd "$work"
HOME="$work" soffice --headless --convert-to docx:"MS Word 2007 XML" letter.fodt plain.fodt addresses.fodt >/dev/null 2>&1
HOME="$work" soffice --headless --convert-to pptx:"Impress MS PowerPoint 2007 XML" review.fodp plain.fodp >/dev/null 2>&1
cp letter.docx plain.docx addresses.docx review.pptx plain.pptx "$here/fixtures/"
