#!/bin/sh
# Writes the Word, Excel and PowerPoint files the whole-program office tests
# read, saved by the headless office suite from flat OpenDocument sources: a
# report, a workbook with a chart and a deck naming Dana Whitcombe once in
# full and elsewhere by surname alone (headers, footers, comments, a chart
# title, a sheet name, properties), with a login in a linked path; an invoice
# whose issuer's address, phone and number must stay; and plain files with
# nothing personal; a Russian contract and a Ukrainian letter naming people in
# several grammatical cases. Run once by hand; the results are committed (CI never
# runs this).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
NS='xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:officeooo="http://openoffice.org/2009/office"'
META='<meta:user-defined meta:name="Source">C:\Users\mlarsen\Desktop\notes.txt</meta:user-defined>'

cat > "$work/report.fodt" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta><dc:title>Whitcombe review</dc:title><dc:subject>Leave of Whitcombe</dc:subject>
  <meta:keyword>Whitcombe</meta:keyword>$META</office:meta>
 <office:automatic-styles><style:page-layout style:name="pm1"><style:header-style/><style:footer-style/></style:page-layout></office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>WHITCOMBE, personnel file</text:p></style:header>
   <style:footer><text:p>Whitcombe, kept by mlarsen</text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body>
  <office:text>
   <text:p>Dear Dana Whitcombe,</text:p>
   <text:p>Your leave from 3 March is approved.<office:annotation><dc:creator>Review team</dc:creator><text:p>Whitcombe to confirm the dates.</text:p></office:annotation> The plan is in the <text:a xlink:type="simple" xlink:href="file:///C:/Users/mlarsen/Documents/leave.xlsx">leave plan</text:a>.</text:p>
   <text:p>Kind regards, the staff office</text:p>
  </office:text>
 </office:body>
</office:document>
EOF

cat > "$work/book.fods" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:meta><dc:title>Whitcombe hours</dc:title>$META</office:meta>
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Summary">
    <table:table-row><table:table-cell office:value-type="string"><text:p>Prepared by Dana Whitcombe</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>Total hours</text:p></table:table-cell><table:table-cell table:formula="of:=SUM([\$Whitcombe.B2:.B4])" office:value-type="float" office:value="117"><text:p>117</text:p></table:table-cell></table:table-row>
   </table:table>
   <table:table table:name="Whitcombe">
    <table:shapes>
     <draw:frame draw:z-index="0" svg:width="12cm" svg:height="7cm" svg:x="6cm" svg:y="1cm">
      <draw:object draw:notify-on-update-of-ranges="Whitcombe.A1:Whitcombe.B4">
       <office:document office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.chart">
        <office:body><office:chart>
         <chart:chart svg:width="12cm" svg:height="7cm" chart:class="chart:bar">
          <chart:title><text:p>Whitcombe hours by month</text:p></chart:title>
          <chart:plot-area table:cell-range-address="Whitcombe.A1:Whitcombe.B4" chart:data-source-has-labels="both">
           <chart:axis chart:dimension="x" chart:name="primary-x"><chart:categories table:cell-range-address="Whitcombe.A2:Whitcombe.A4"/></chart:axis>
           <chart:axis chart:dimension="y" chart:name="primary-y"/>
           <chart:series chart:class="chart:bar" chart:values-cell-range-address="Whitcombe.B2:Whitcombe.B4" chart:label-cell-address="Whitcombe.B1"/>
          </chart:plot-area>
         </chart:chart>
        </office:chart></office:body>
       </office:document>
      </draw:object>
     </draw:frame>
    </table:shapes>
    <table:table-row><table:table-cell office:value-type="string"><text:p>Month</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Hours</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>Jan</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="38"><text:p>38</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>Feb</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="41"><text:p>41</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>Mar</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="38"><text:p>38</text:p></table:table-cell></table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
EOF

cat > "$work/deck.fodp" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:meta><dc:title>Whitcombe handover</dc:title>$META</office:meta>
 <office:master-styles><style:master-page style:name="Default"/></office:master-styles>
 <office:body>
  <office:presentation>
   <draw:page draw:name="Handover" draw:master-page-name="Default">
    <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Handover of the depot rota</text:p></draw:text-box></draw:frame>
    <draw:frame svg:x="2cm" svg:y="6cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Presented by Dana Whitcombe</text:p></draw:text-box></draw:frame>
    <draw:frame svg:x="2cm" svg:y="10cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Questions to Whitcombe or mlarsen</text:p></draw:text-box></draw:frame>
    <officeooo:annotation svg:x="1cm" svg:y="1cm" svg:width="1cm" svg:height="1cm"><dc:creator>Review team</dc:creator><dc:date>2024-03-01T10:00:00</dc:date><text:p>WHITCOMBE to check the rota</text:p></officeooo:annotation>
    <presentation:notes><draw:frame svg:x="2cm" svg:y="14cm" svg:width="16cm" svg:height="4cm" presentation:class="notes"><draw:text-box><text:p>Thank Whitcombe for the figures.</text:p></draw:text-box></draw:frame></presentation:notes>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
EOF

cat > "$work/invoice.fodt" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles><style:page-layout style:name="pm1"><style:header-style/><style:footer-style/></style:page-layout></office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>229 Conway Hollow Road, Marlow Ridge, OR 97035 | Tel: (503) 555-0142</text:p></style:header>
   <style:footer><text:p>Brackenfield Surveys Ltd, registered in Oregon</text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body>
  <office:text>
   <text:p>INVOICE</text:p>
   <text:p>Invoice No.: INV-20931</text:p>
   <text:p>Bill to:</text:p>
   <text:p>Rosalind Pemberton</text:p>
   <text:p>41 Larkspur Lane</text:p>
   <text:p>Eugene, OR 97401</text:p>
   <text:p/>
   <text:p>Deliveries to 229 Conway Hollow Road before noon.</text:p>
   <text:p>Surveying at the home of Rosalind Pemberton, 41 Larkspur Lane, Eugene, OR 97401.</text:p>
   <text:p>Please quote INV-20931 with your payment.</text:p>
  </office:text>
 </office:body>
</office:document>
EOF

cat > "$work/plain.fodt" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text><text:p>The pallets arrive on Monday.</text:p><text:p>The invoice follows.</text:p></office:text></office:body>
</office:document>
EOF

cat > "$work/plain.fods" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Stock">
  <table:table-row><table:table-cell office:value-type="string"><text:p>Item</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Count</text:p></table:table-cell></table:table-row>
  <table:table-row><table:table-cell office:value-type="string"><text:p>Pallets</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="12"><text:p>12</text:p></table:table-cell></table:table-row>
 </table:table></office:spreadsheet></office:body>
</office:document>
EOF

cat > "$work/plain.fodp" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:master-styles><style:master-page style:name="Default"/></office:master-styles>
 <office:body><office:presentation><draw:page draw:name="Plain" draw:master-page-name="Default">
  <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Volumes rose in spring.</text:p></draw:text-box></draw:frame>
 </draw:page></office:presentation></office:body>
</office:document>
EOF

cat > "$work/contract_ru.fodt" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body>
  <office:text>
   <text:p>ДОГОВОР ПОСТАВКИ № 48/26</text:p>
   <text:p>г. Москва</text:p>
   <text:p>ООО «Северный Ветер», именуемое в дальнейшем «Покупатель», в лице генерального директора Ветрова Глеба Павловича, действующего на основании Устава, с одной стороны, и ИП Кравченко Ирина Олеговна, именуемая в дальнейшем «Поставщик», с другой стороны, заключили настоящий договор.</text:p>
   <text:p>1. Ответственным за приёмку назначен Соколов Дмитрий Андреевич. Копию акта передать Соколову Д.А. и главному бухгалтеру Лебедевой Ольге Андреевне.</text:p>
   <text:p>2. Уведомления направляются Глебу Павловичу Ветрову по адресу регистрации: г. Тверь, ул. Садовая, д. 5, кв. 12.</text:p>
   <text:p>3. Споры рассматриваются в суде по месту нахождения ООО «Северный Ветер»: г. Москва, ул. Тверская, д. 7, оф. 301.</text:p>
   <table:table table:name="Staff">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-row><table:table-cell office:value-type="string"><text:p>ФИО</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Должность</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>Морозова Татьяна Викторовна</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>кладовщик</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>Захаров Пётр</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>водитель</text:p></table:table-cell></table:table-row>
   </table:table>
   <text:p>Покупатель ____________ Г.П. Ветров</text:p>
  </office:text>
 </office:body>
</office:document>
EOF

cat > "$work/letter_uk.fodt" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document $NS office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body>
  <office:text>
   <text:p>ТОВ «Карпати Груп»</text:p>
   <text:p>м. Львів, вул. Городоцька, буд. 12, оф. 4</text:p>
   <text:p>Шановний Олександре Петровичу!</text:p>
   <text:p>Повідомляємо, що договір підписала Олена Коваленко, а документи передав Ковальчук Андрій.</text:p>
   <text:p>ПІБ: Бондаренко Андрій Васильович</text:p>
   <text:p>Адреса реєстрації: м. Київ, вул. Хрещатик, буд. 10, кв. 5</text:p>
   <text:p>Тарас Мельник надішле звіт у понеділок.</text:p>
   <text:p>З повагою,</text:p>
   <text:p>директор ТОВ «Карпати Груп» Ткаченко І.П.</text:p>
  </office:text>
 </office:body>
</office:document>
EOF

cd "$work"
export HOME="$work"
soffice --headless --convert-to docx:"MS Word 2007 XML" report.fodt invoice.fodt plain.fodt contract_ru.fodt letter_uk.fodt >/dev/null 2>&1
soffice --headless --convert-to xlsx:"Calc MS Excel 2007 XML" book.fods plain.fods >/dev/null 2>&1
soffice --headless --convert-to pptx:"Impress MS PowerPoint 2007 XML" deck.fodp plain.fodp >/dev/null 2>&1
mkdir -p "$here/fixtures"
cp report.docx invoice.docx plain.docx contract_ru.docx letter_uk.docx book.xlsx plain.xlsx deck.pptx plain.pptx "$here/fixtures/"
