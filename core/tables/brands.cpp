// The brand and brand-place word lists.
#include "core/tables/brands.h"

namespace tw::brands {

namespace detail {

// Supplies two hand-kept word lists used for company names: split_words cuts each raw literal into
// single words, and the Lazy objects in brands.h bind to these builders. english.cpp folds each
// brand word into a set and also adds its brand set to the English words, so an everyday word
// listed here, such as orange or monday, ends up in both. A name of several words becomes
// independent entries, with no link between them. Folding evens out case but keeps accents and
// apostrophes, so each spelling needs its own entry. The literal has to stay UTF-8, because the
// fold decodes it as that.
WordList build_brands() {
  return split_words(R"(
google alphabet amazon microsoft oracle intel cisco adobe netflix tesla nvidia boeing pfizer moderna
verizon comcast walmart costco starbucks nike adidas puma reebok unilever nestle nestlé siemens
philips samsung sony toyota honda nissan hyundai kia mazda subaru suzuki mitsubishi toshiba hitachi
panasonic fujitsu canon nikon olympus yamaha barclays tesco sainsburys sainsbury asda waitrose ocado
vodafone aviva prudential lloyds natwest hsbc santander accenture deloitte kpmg infosys wipro
cognizant capgemini salesforce shopify spotify uber lyft airbnb zillow expedia hulu etsy ebay paypal
stripe dropbox slack zoom atlassian twilio okta splunk workday servicenow intuit qualcomm broadcom
amd ibm hp hewlett lenovo asus acer logitech xerox kodak motorola nokia ericsson huawei xiaomi
alibaba tencent baidu bytedance tiktok facebook instagram whatsapp linkedin twitter youtube
pinterest snapchat reddit yahoo bing skype github gitlab jira trello asana notion figma canva
zendesk hubspot mailchimp docusign autodesk vmware citrix nutanix snowflake databricks palantir
cloudflare akamai fastly datadog mongodb elastic pepsico pepsi cocacola coca cola heinz kraft
kellogg kelloggs mondelez danone cadbury mars hershey nabisco mcdonalds kfc subway dominos chipotle
wendys arbys dunkin tacobell pizzahut nandos pret greggs costa ikea zara uniqlo primark gap levis
lululemon patagonia gucci prada versace chanel hermes dior louis vuitton burberry rolex omega
cartier tiffany pandora swarovski loreal l'oréal revlon maybelline estee lauder clinique garnier
nivea dove gillette colgate procter gamble reckitt glaxosmithkline gsk astrazeneca novartis roche
sanofi bayer merck abbvie amgen biogen gilead regeneron medtronic stryker baxter cardinal mckesson
cvs walgreens boots kaiser anthem aetna cigna humana unitedhealth optum centene molina allianz axa
zurich generali metlife aig chubb travelers geico progressive allstate nationwide statefarm usaa
visa mastercard amex discover experian equifax transunion moody's moodys fitch blackrock vanguard
fidelity schwab goldman sachs jpmorgan chase citi citigroup citibank wellsfargo morgan stanley ubs
credit suisse deutsche bnp paribas societe generale ing rabobank abn amro nordea danske monzo
revolut starling wise transferwise klarna affirm sofi robinhood coinbase binance fedex ups dhl usps
royal mail evri yodel maersk amtrak greyhound ryanair easyjet lufthansa emirates qatar delta united
american southwest jetblue alaska spirit frontier airbus bombardier embraer rolls royce exxon
exxonmobil chevron shell bp totalenergies conocophillips valero halliburton schlumberger caterpillar
deere honeywell raytheon lockheed northrop dynamics 3m dupont dow basf linde disney pixar marvel
lucasfilm warner paramount universal nbc cbs abc fox espn hbo showtime bbc itv sky tmobile sprint
orange telefonica o2 bt openreach virgin talktalk plusnet airtable basecamp calendly loom miro
monday smartsheet wrike xero quickbooks sage freshbooks gusto adp paychex paylocity rippling deel
bamboohr greenhouse lever indeed glassdoor ziprecruiter upwork fiverr contoso fabrikam globex
initech hooli soylent vandelay dunder mifflin bluth cyberdyne tyrell wonka nakatomi aldi lidl
morrisons argos currys superdrug selfridges harrods debenhams wickes screwfix toolstation halfords
homebase lansdown nationwide ocado deliveroo justeat gumtree rightmove zoopla autotrader
moneysupermarket
)");
}

// Fills PLACES, which build_org_places in english.cpp folds into a set of its own; unlike the
// brand words, these are not added to the English words there. The function of the same name in
// gazetteer.cpp is separate and reads the embedded table, so a place added here does not reach
// that set, nor the other way round. Keep to one word per place: "tyne and wear" written here
// would yield three entries, one of them "and". Short river names need care too, since "wear" is
// also a verb and "dee" is also a short form in nicknames.cpp.
WordList build_places() {
  return split_words(R"(
yorkshire lancashire cheshire derbyshire nottinghamshire leicestershire lincolnshire
northamptonshire warwickshire worcestershire gloucestershire oxfordshire buckinghamshire
bedfordshire hertfordshire cambridgeshire huntingdonshire wiltshire hampshire berkshire dorset
somerset devon cornwall kent essex surrey sussex suffolk norfolk cumbria northumberland durham
shropshire staffordshire herefordshire rutland merseyside teesside tyneside humberside cleveland
avon midlands cotswolds pennines fife lothian strathclyde highlands lowlands grampian tayside
galloway dumfries ayrshire lanarkshire aberdeenshire perthshire argyll powys gwynedd ceredigion
pembrokeshire carmarthenshire glamorgan gwent clwyd anglesey ulster munster leinster connacht antrim
tyrone thames severn mersey tyne tees wear clyde tay trent humber calder aire wharfe ouse medway dee
usk taff wye exe tamar ribble lune eden tweed forth spey
)");
}

}  // namespace detail
}  // namespace tw::brands
