#!/bin/sh
# Writes the workbook fixtures of the legacy tests: planted flat OpenDocument
# spreadsheets saved as Excel 97-2003 workbooks by the headless office suite.
# Run once by hand; the results are committed (CI never runs this).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head='<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'

cat > "$work/staff.fods" <<EOF
$head
 <office:settings>
  <config:config-item-set config:name="ooo:view-settings">
   <config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>
    <config:config-item-map-named config:name="Tables">
     <config:config-item-map-entry config:name="Staff">
      <config:config-item config:name="HorizontalSplitMode" config:type="short">2</config:config-item>
      <config:config-item config:name="VerticalSplitMode" config:type="short">2</config:config-item>
      <config:config-item config:name="HorizontalSplitPosition" config:type="int">1</config:config-item>
      <config:config-item config:name="VerticalSplitPosition" config:type="int">1</config:config-item>
      <config:config-item config:name="PositionRight" config:type="int">1</config:config-item>
      <config:config-item config:name="PositionBottom" config:type="int">1</config:config-item>
     </config:config-item-map-entry>
    </config:config-item-map-named>
   </config:config-item-map-entry></config:config-item-map-indexed>
  </config:config-item-set>
 </office:settings>
 <office:styles>
  <number:date-style style:name="D"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
  <number:number-style style:name="N2"><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="5cm"/></style:style>
  <style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>
  <style:style style:name="ro2" style:family="table-row"><style:table-row-properties style:row-height="1cm" style:use-optimal-row-height="false"/></style:style>
  <style:style style:name="bold" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffcc00" fo:border="0.06pt solid #000000"/><style:text-properties fo:font-weight="bold" fo:color="#c00000"/></style:style>
  <style:style style:name="date" style:family="table-cell" style:data-style-name="D"/>
  <style:style style:name="money" style:family="table-cell" style:data-style-name="N2"/>
 </office:automatic-styles>
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Staff" table:print-ranges="Staff.A1:Staff.E8">
    <table:table-column table:style-name="co1"/>
    <table:table-column table:number-columns-repeated="4"/>
    <table:table-header-rows>
    <table:table-row table:style-name="ro2">
     <table:table-cell table:style-name="bold" office:value-type="string"><text:p>Name</text:p></table:table-cell>
     <table:table-cell table:style-name="bold" office:value-type="string"><text:p>Salary</text:p></table:table-cell>
     <table:table-cell table:style-name="bold" office:value-type="string"><text:p>Born</text:p></table:table-cell>
     <table:table-cell table:style-name="bold" office:value-type="string"><text:p>Double</text:p></table:table-cell>
     <table:table-cell table:style-name="bold" office:value-type="string"><text:p>Mail</text:p></table:table-cell>
    </table:table-row>
    </table:table-header-rows>
    <table:table-row>
     <table:table-cell office:value-type="string"><office:annotation><dc:creator>Tomas Lindqvist</dc:creator><text:p>Ask Anna Berg first</text:p></office:annotation><text:p>Anna Berg</text:p></table:table-cell>
     <table:table-cell table:style-name="money" office:value-type="float" office:value="52000.5"><text:p>52000.5</text:p></table:table-cell>
     <table:table-cell table:style-name="date" office:value-type="date" office:date-value="1980-05-17"><text:p>1980-05-17</text:p></table:table-cell>
     <table:table-cell table:formula="of:=[.B2]*2" office:value-type="float" office:value="104001"><text:p>104001</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p><text:a xlink:href="mailto:anna.berg@example.org">anna.berg@example.org</text:a></text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Tomas Lindqvist</text:p></table:table-cell>
     <table:table-cell table:style-name="money" office:value-type="float" office:value="48000"><text:p>48000</text:p></table:table-cell>
     <table:table-cell table:style-name="date" office:value-type="date" office:date-value="1975-11-02"><text:p>1975-11-02</text:p></table:table-cell>
     <table:table-cell table:formula="of:=[.B3]*2" office:value-type="float" office:value="96000"><text:p>96000</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>=not a formula</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Total</text:p></table:table-cell>
     <table:table-cell table:formula="of:=SUM([.B2:.B3])*2" office:value-type="float" office:value="200001"><text:p>200001</text:p></table:table-cell>
     <table:table-cell table:formula="of:=['Q1 2003'.B2]+[\$Sales.B2]" office:value-type="float" office:value="0"><text:p>0</text:p></table:table-cell>
     <table:table-cell table:formula="of:=IF([.B2]&gt;50000;&quot;high &quot;&quot;pay&quot;&quot;&quot;;&quot;low&quot;)" office:value-type="string"><text:p>x</text:p></table:table-cell>
     <table:table-cell table:formula="of:=Rate*2" office:value-type="float" office:value="0"><text:p>0</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>Merged note for Anna Berg</text:p></table:table-cell>
     <table:covered-table-cell/>
     <table:table-cell table:formula="of:=[.B2:.B3]*2" table:number-matrix-columns-spanned="1" table:number-matrix-rows-spanned="2" office:value-type="float" office:value="0"><text:p>0</text:p></table:table-cell>
     <table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>
     <table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0"><text:p>#DIV/0!</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="float" office:value="2.5"><text:p>2.5</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="1000000000000000"><text:p>1E+15</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="0"><text:p>0</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <table:table table:name="Q1 2003">
    <table:table-row><table:table-cell office:value-type="string"><text:p>Quarter</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>Revenue</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="1200"><text:p>1200</text:p></table:table-cell></table:table-row>
   </table:table>
   <table:table table:name="Sales">
    <table:table-row><table:table-cell office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>Units</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="34"><text:p>34</text:p></table:table-cell></table:table-row>
   </table:table>
   <table:table table:name="Private" table:style-name="ta2">
    <table:table-row><table:table-cell office:value-type="string"><text:p>Hidden contact Anna Berg</text:p></table:table-cell></table:table-row>
   </table:table>
   <table:named-expressions>
    <table:named-range table:name="Rate" table:base-cell-address="\$Sales.\$A\$1" table:cell-range-address="\$Sales.\$A\$1"/>
   </table:named-expressions>
  </office:spreadsheet>
 </office:body>
</office:document>
EOF

cat > "$work/dates1904.fods" <<EOF
$head
 <office:styles>
  <number:date-style style:name="D"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 </office:styles>
 <office:automatic-styles><style:style style:name="date" style:family="table-cell" style:data-style-name="D"/></office:automatic-styles>
 <office:body>
  <office:spreadsheet>
   <table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>
   <table:table table:name="Dates">
    <table:table-row><table:table-cell office:value-type="string"><text:p>Anna Berg</text:p></table:table-cell><table:table-cell table:style-name="date" office:value-type="date" office:date-value="1980-05-17"><text:p>1980-05-17</text:p></table:table-cell></table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
EOF

cd "$work"
soffice --headless --convert-to 'xls:MS Excel 97' staff.fods dates1904.fods >/dev/null 2>&1
cp staff.xls dates1904.xls "$here/fixtures/"
