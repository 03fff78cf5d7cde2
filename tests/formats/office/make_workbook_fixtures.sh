#!/bin/sh
# Writes the workbook fixtures of the office tests with the headless office
# suite from flat OpenDocument spreadsheets. Run once by hand; the results are
# committed (CI never runs this).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head='<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'

# Staff records: names, e-mail, phone, date of birth as a date cell, salary
# and department; a second sheet named after a person, followed by a formula
# and a defined name.
cat > "$work/staff.fods" <<EOF2
$head
 <office:automatic-styles>
  <number:date-style style:name="N1"><number:day number:style="long"/><number:text>/</number:text><number:month number:style="long"/><number:text>/</number:text><number:year number:style="long"/></number:date-style>
  <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  <table:named-expressions>
   <table:named-range table:name="Reviewer" table:base-cell-address="\$'Anna Berg'.\$A\$1" table:cell-range-address="\$'Anna Berg'.\$A\$1"/>
  </table:named-expressions>
  <table:table table:name="Staff">
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Email</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Phone</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Date of birth</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Salary</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Department</text:p></table:table-cell>
   </table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>Anna Berg</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>anna.berg@example.org</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>+46 70 123 45 67</text:p></table:table-cell>
    <table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="1985-03-12"><text:p>12/03/1985</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="52000"><text:p>52000</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Finance</text:p></table:table-cell>
   </table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>Tomas Lindqvist</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>tomas.l@example.org</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>+46 70 765 43 21</text:p></table:table-cell>
    <table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="1979-11-02"><text:p>02/11/1979</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="48500"><text:p>48500</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Finance</text:p></table:table-cell>
   </table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>Anna Berg</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>anna.berg@example.org</text:p></table:table-cell>
    <table:table-cell table:number-columns-repeated="2"/>
    <table:table-cell office:value-type="float" office:value="1000"><text:p>1000</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Logistics</text:p></table:table-cell>
   </table:table-row>
  </table:table>
  <table:table table:name="Anna Berg">
   <table:table-row>
    <table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell>
    <table:table-cell table:formula="of:=['Anna Berg'.A1]*2" office:value-type="float" office:value="14"><text:p>14</text:p></table:table-cell>
   </table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
EOF2

cat > "$work/plainbook.fods" <<EOF2
$head
 <office:body><office:spreadsheet>
  <table:table table:name="Stock">
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>Item</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Count</text:p></table:table-cell>
   </table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>Pallets</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="12"><text:p>12</text:p></table:table-cell>
   </table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
EOF2

cd "$work"
HOME="$work" soffice --headless --convert-to xlsx --outdir "$here/fixtures" staff.fods plainbook.fods >/dev/null 2>&1

# A staff list saved from delimited text, as users make one: surnames that
# are also place names ("England", "Wales") beside ordinary ones.
HOME="$work" soffice --headless --convert-to xlsx --outdir "$here/fixtures" "$here/fixtures/surnames.csv" >/dev/null 2>&1
