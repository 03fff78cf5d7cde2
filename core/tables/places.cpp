// The place tables, edited by hand.
#include "core/tables/places.h"

namespace tw::places {

namespace detail {

// Turns hand-edited text blocks into the word lists and keyed lists of places. A builder hands one
// raw literal to a table reader, which splits it at spaces, at bars where names hold spaces, or
// into rows that open with a postcode or state code and a colon. The builders take no input and
// share no state, so they can run in any order. The tables meet only through their codes and
// spellings, so an edit to one has to stay in step with the others.
WordList build_uk_postcode_areas() {
  // Each code is either one of the London areas or the key of a row in the towns table; a code
  // added here alone would have no towns to go with it.
  return split_words(R"(
AB AL B BA BB BD BH BL BN BR BS BT CA CB CF CH CM CO CR CT CV CW DA DD DE DG DH DL DN DT DY E EC EH
EN EX FK FY G GL GU HA HD HG HP HR HS HU HX IG IP IV KA KT KW KY L LA LD LE LL LN LS LU M ME MK ML N
NE NG NN NP NR NW OL OX PA PE PH PL PO PR RG RH RM S SA SE SG SK SL SM SN SO SP SR SS ST SW SY TA TD
TF TN TQ TR TS TW UB W WA WC WD WF WN WR WS WV YO ZE
)");
}

WordList build_london_areas() {
  // These codes are in the full area list too, but none has a row in the towns table. A look-up
  // there with EC finds nothing, while one with EH finds Edinburgh, so London has to be handled
  // before the towns are asked for.
  return split_words(R"(
E EC N NW SE SW W WC
)");
}

// Rows follow the order of the area list with the London codes left out, which makes a forgotten
// area easy to spot when the two are compared.
NamedLists build_uk_towns_by_area() {
  // Bars part the towns because names can hold spaces, hyphens or apostrophes: Burton upon Trent,
  // Weston-super-Mare and King's Lynn are one entry each. HS and ZE have a single town, so code
  // that wants a different town from the same area can't count on finding one.
  return read_bar_lines(R"(
AB: Aberdeen|Peterhead|Inverurie
AL: St Albans|Hatfield|Harpenden
B: Birmingham|Solihull|Sutton Coldfield|Bromsgrove|Redditch
BA: Bath|Frome|Yeovil|Wells
BB: Blackburn|Burnley|Accrington|Clitheroe
BD: Bradford|Keighley|Shipley|Skipton
BH: Bournemouth|Poole|Christchurch|Wimborne
BL: Bolton|Bury
BN: Brighton|Worthing|Eastbourne|Hove|Lewes
BR: Bromley|Orpington|Beckenham
BS: Bristol|Weston-super-Mare|Clevedon
BT: Belfast|Lisburn|Newry
CA: Carlisle|Penrith|Workington
CB: Cambridge|Ely|Newmarket
CF: Cardiff|Barry|Pontypridd|Caerphilly
CH: Chester|Birkenhead|Wallasey|Ellesmere Port
CM: Chelmsford|Harlow|Braintree|Brentwood
CO: Colchester|Clacton-on-Sea|Sudbury
CR: Croydon|Purley
CT: Canterbury|Margate|Ramsgate|Folkestone
CV: Coventry|Nuneaton|Rugby|Leamington Spa
CW: Crewe|Northwich|Nantwich
DA: Dartford|Gravesend|Bexleyheath|Sidcup
DD: Dundee|Arbroath|Forfar
DE: Derby|Burton upon Trent|Matlock
DG: Dumfries|Stranraer
DH: Durham|Chester-le-Street|Consett
DL: Darlington|Northallerton|Bishop Auckland
DN: Doncaster|Scunthorpe|Grimsby
DT: Dorchester|Weymouth|Bridport
DY: Dudley|Kidderminster|Stourbridge
EH: Edinburgh|Livingston|Musselburgh
EN: Enfield|Barnet|Potters Bar
EX: Exeter|Exmouth|Barnstaple
FK: Falkirk|Stirling|Grangemouth
FY: Blackpool|Lytham St Annes|Fleetwood
G: Glasgow|Clydebank|Rutherglen
GL: Gloucester|Cheltenham|Stroud|Cirencester
GU: Guildford|Woking|Farnborough|Aldershot
HA: Harrow|Wembley|Pinner
HD: Huddersfield|Holmfirth
HG: Harrogate|Knaresborough|Ripon
HP: Hemel Hempstead|Aylesbury|High Wycombe|Berkhamsted
HR: Hereford|Leominster
HS: Stornoway
HU: Hull|Beverley|Hornsea
HX: Halifax|Brighouse
IG: Ilford|Barking|Woodford Green
IP: Ipswich|Bury St Edmunds|Felixstowe
IV: Inverness|Nairn|Elgin
KA: Kilmarnock|Ayr|Largs
KT: Kingston upon Thames|Surbiton|Epsom|Weybridge
KW: Kirkwall|Wick|Thurso
KY: Kirkcaldy|Dunfermline|St Andrews
L: Liverpool|Bootle|Ormskirk
LA: Lancaster|Kendal|Morecambe|Barrow-in-Furness
LD: Llandrindod Wells|Builth Wells
LE: Leicester|Loughborough|Hinckley|Market Harborough
LL: Llandudno|Wrexham|Rhyl
LN: Lincoln|Gainsborough|Louth
LS: Leeds|Wetherby|Otley
LU: Luton|Dunstable
M: Manchester|Salford|Stretford
ME: Maidstone|Rochester|Chatham|Gillingham
MK: Milton Keynes|Bedford|Newport Pagnell
ML: Motherwell|Wishaw|Lanark
NE: Newcastle upon Tyne|Gateshead|Hexham|Morpeth|North Shields
NG: Nottingham|Mansfield|Grantham
NN: Northampton|Kettering|Corby|Wellingborough
NP: Newport|Cwmbran|Abergavenny|Monmouth
NR: Norwich|Great Yarmouth|Cromer
OL: Oldham|Rochdale|Ashton-under-Lyne
OX: Oxford|Banbury|Bicester|Witney|Abingdon
PA: Paisley|Greenock|Oban
PE: Peterborough|King's Lynn|Spalding|Huntingdon
PH: Perth|Pitlochry|Crieff
PL: Plymouth|Saltash|Tavistock
PO: Portsmouth|Chichester|Havant|Bognor Regis
PR: Preston|Chorley|Southport|Leyland
RG: Reading|Basingstoke|Newbury|Wokingham
RH: Redhill|Crawley|Horsham|Reigate
RM: Romford|Hornchurch|Grays
S: Sheffield|Rotherham|Barnsley|Chesterfield|Worksop
SA: Swansea|Llanelli|Carmarthen|Neath
SG: Stevenage|Hitchin|Letchworth|Bishop's Stortford
SK: Stockport|Macclesfield|Buxton
SL: Slough|Windsor|Maidenhead
SM: Sutton|Morden|Carshalton
SN: Swindon|Chippenham|Marlborough
SO: Southampton|Winchester|Eastleigh
SP: Salisbury|Andover
SR: Sunderland|Seaham
SS: Southend-on-Sea|Basildon|Rayleigh
ST: Stoke-on-Trent|Stafford|Newcastle-under-Lyme
SY: Shrewsbury|Aberystwyth|Oswestry
TA: Taunton|Bridgwater|Minehead
TD: Galashiels|Hawick|Kelso|Berwick-upon-Tweed
TF: Telford|Shifnal
TN: Tonbridge|Tunbridge Wells|Hastings|Ashford|Sevenoaks
TQ: Torquay|Paignton|Newton Abbot
TR: Truro|Penzance|Falmouth|Newquay
TS: Middlesbrough|Stockton-on-Tees|Hartlepool|Redcar
TW: Twickenham|Hounslow|Staines
UB: Southall|Uxbridge|Hayes
WA: Warrington|Widnes|Runcorn|St Helens
WD: Watford|Borehamwood|Rickmansworth
WF: Wakefield|Pontefract|Castleford|Dewsbury
WN: Wigan|Skelmersdale
WR: Worcester|Malvern|Evesham|Droitwich
WS: Walsall|Lichfield|Cannock
WV: Wolverhampton|Bridgnorth
YO: York|Scarborough|Selby|Malton
ZE: Lerwick
)");
}

WordList build_uk_preferred() {
  // Each name is the lower-case form of a town in the British table, so a value has to be
  // lower-cased before it is compared. York and Lancaster also stand under PA in the American
  // table. Durham, Lincoln and Rochester are in both tables too, but not in this list.
  return split_bars(R"(
cambridge | manchester | york | reading | newport | portsmouth | lancaster | perth | plymouth
)");
}

// The first 51 codes line up with build_us_state_names: index 0 is AL and Alabama, index 50 is DC
// and District of Columbia. PR comes last because it has no name there. A code put in the middle
// of only one list shifts the pairs after it.
WordList build_us_states() {
  return split_words(R"(
AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC
ND OH OK OR PA RI SC SD TN TX UT VT VA WA WV WI WY DC PR
)");
}

WordList build_us_state_names() {
  // Bars keep New Hampshire one entry. West Virginia holds the name Virginia, so a search inside a
  // text must match whole names or try the longer one first.
  return split_bars(R"(
Alabama | Alaska | Arizona | Arkansas | California | Colorado | Connecticut | Delaware | Florida |
Georgia | Hawaii | Idaho | Illinois | Indiana | Iowa | Kansas | Kentucky | Louisiana | Maine |
Maryland | Massachusetts | Michigan | Minnesota | Mississippi | Missouri | Montana | Nebraska |
Nevada | New Hampshire | New Jersey | New Mexico | New York | North Carolina | North Dakota | Ohio |
Oklahoma | Oregon | Pennsylvania | Rhode Island | South Carolina | South Dakota | Tennessee | Texas |
Utah | Vermont | Virginia | Washington | West Virginia | Wisconsin | Wyoming | District of Columbia
)");
}

// The keys are the 50 states in the order of build_us_states; DC and PR have no row, so a look-up
// with either must be ready for no result.
NamedLists build_us_cities_by_state() {
  // CA, FL and TX run over several lines: a line ends with a bar and the next starts without a
  // code, which keeps Bakersfield and Anaheim apart but in one row. Row order settles doubles:
  // Dover is under DE and NH and counts as DE, Bloomington is under IN and MN and counts as IN.
  return read_bar_lines(R"(
AL: Montgomery|Mobile|Huntsville|Tuscaloosa|Auburn|Dothan|Hoover
AK: Anchorage|Fairbanks|Juneau|Wasilla|Ketchikan
AZ: Phoenix|Tucson|Mesa|Chandler|Scottsdale|Tempe|Flagstaff|Glendale|Gilbert|Yuma|Peoria
AR: Little Rock|Fayetteville|Fort Smith|Jonesboro|Conway|Springdale|Bentonville
CA: Los Angeles|San Diego|San Jose|San Francisco|Fresno|Sacramento|Long Beach|Oakland|Bakersfield|
Anaheim|Santa Ana|Riverside|Stockton|Irvine|Fremont|Modesto|Oxnard|Pasadena|Santa Barbara|Berkeley|
Palo Alto|Santa Monica|Burbank
CO: Denver|Colorado Springs|Aurora|Fort Collins|Boulder|Pueblo|Lakewood|Greeley|Durango
CT: Hartford|New Haven|Bridgeport|Stamford|Waterbury|Norwalk|Danbury
DE: Wilmington|Dover|Lewes|Smyrna|Middletown
FL: Jacksonville|Miami|Tampa|Orlando|St. Petersburg|Hialeah|Tallahassee|Fort Lauderdale|Gainesville|
Pensacola|Clearwater|Ocala|Sarasota|Naples|Boca Raton
GA: Atlanta|Augusta|Savannah|Athens|Macon|Marietta|Valdosta|Alpharetta
HI: Honolulu|Hilo|Kailua|Pearl City|Kapolei
ID: Boise|Meridian|Nampa|Idaho Falls|Pocatello|Coeur d'Alene
IL: Chicago|Naperville|Joliet|Rockford|Springfield|Champaign|Evanston|Schaumburg
IN: Indianapolis|Fort Wayne|Evansville|South Bend|Bloomington|Carmel|Gary
IA: Des Moines|Cedar Rapids|Davenport|Sioux City|Iowa City|Ames|Dubuque
KS: Wichita|Overland Park|Topeka|Olathe|Lawrence|Salina
KY: Louisville|Lexington|Bowling Green|Owensboro|Covington|Frankfort
LA: New Orleans|Baton Rouge|Shreveport|Lafayette|Lake Charles|Metairie|Houma
ME: Bangor|Lewiston|Biddeford|Brunswick|Waterville|Saco
MD: Baltimore|Annapolis|Frederick|Rockville|Gaithersburg|Bethesda|Hagerstown
MA: Boston|Worcester|Lowell|Quincy|Brockton|New Bedford|Somerville|Framingham
MI: Detroit|Grand Rapids|Lansing|Ann Arbor|Flint|Kalamazoo|Warren|Sterling Heights|Dearborn
MN: Minneapolis|Saint Paul|Duluth|St. Cloud|Mankato|Bloomington
MS: Jackson|Gulfport|Biloxi|Hattiesburg|Tupelo|Southaven
MO: Kansas City|St. Louis|Independence|Joplin|Jefferson City|Columbia
MT: Billings|Missoula|Great Falls|Bozeman|Helena|Butte
NE: Omaha|Lincoln|Grand Island|Kearney|North Platte
NV: Las Vegas|Henderson|Reno|Sparks|Carson City|Elko
NH: Nashua|Concord|Keene|Dover|Laconia
NJ: Newark|Jersey City|Paterson|Trenton|Camden|Edison|Hoboken|Princeton
NM: Albuquerque|Santa Fe|Las Cruces|Rio Rancho|Roswell|Farmington
NY: New York|Buffalo|Rochester|Yonkers|Syracuse|Albany|Brooklyn|Ithaca|Schenectady
NC: Charlotte|Raleigh|Greensboro|Durham|Winston-Salem|Asheville|Cary|Greenville
ND: Fargo|Bismarck|Grand Forks|Minot|Williston
OH: Columbus|Cleveland|Cincinnati|Toledo|Akron|Dayton|Canton|Youngstown
OK: Oklahoma City|Tulsa|Norman|Broken Arrow|Edmond|Lawton|Stillwater
OR: Portland|Salem|Eugene|Bend|Medford|Corvallis|Gresham|Beaverton
PA: Philadelphia|Pittsburgh|Allentown|Erie|Scranton|Lancaster|Harrisburg|Bethlehem|York
RI: Providence|Warwick|Cranston|Pawtucket|Woonsocket
SC: Charleston|Spartanburg|Myrtle Beach|Rock Hill|Summerville
SD: Sioux Falls|Rapid City|Brookings|Watertown|Yankton
TN: Nashville|Memphis|Knoxville|Chattanooga|Clarksville|Murfreesboro
TX: Houston|San Antonio|Dallas|Austin|Fort Worth|El Paso|Arlington|Corpus Christi|Plano|Laredo|
Lubbock|Amarillo|Waco|Odessa|Irving|Garland|Frisco
UT: Salt Lake City|Provo|Ogden|Orem|St. George|West Jordan
VT: Burlington|Montpelier|Rutland|Barre|Brattleboro
VA: Virginia Beach|Norfolk|Chesapeake|Richmond|Alexandria|Roanoke|Charlottesville|Fairfax|Lynchburg
WA: Seattle|Spokane|Tacoma|Vancouver|Bellevue|Olympia|Everett|Yakima
WV: Huntington|Morgantown|Parkersburg|Wheeling|Beckley
WI: Milwaukee|Madison|Green Bay|Kenosha|Racine|Appleton|Eau Claire
WY: Cheyenne|Casper|Laramie|Gillette|Rock Springs|Sheridan
)");
}

WordList build_countries() {
  // Spellings with and without dots are separate entries, so U.S. and US both match as they stand.
  // United States comes before United States of America: a search that stops at the first entry
  // fitting the start of a text would leave "of America" behind.
  return split_bars(R"(
USA | U.S.A. | US | U.S. | United States | United States of America | America | UK | U.K. |
United Kingdom | Great Britain | Britain | England | Scotland | Wales | Northern Ireland | Ireland |
Canada | Australia | New Zealand | Germany | France | Spain | Italy | Netherlands | Belgium |
Switzerland | Austria | Sweden | Norway | Denmark | Finland | Poland | Portugal | Czech Republic |
Czechia | Mexico | India | Japan | China
)");
}

WordList build_street_words() {
  // Entries are split at spaces, so a stem has to be one word: Creekside works, Creek Side would
  // become two stems. The alphabetical order shows a double entry at once.
  return split_words(R"(
Acorn Alder Amber Applewood Ash Aspen Autumn Badger Bay Beacon Beech Birch Blackberry Bluebell
Bramble Briar Brookside Buttercup Canal Castle Cedar Chapel Cherry Chestnut Church Clover
Cobblestone Copper Coral Cotton Creekside Crystal Cypress Daisy Deer Dogwood Dove Elder Elm Fairview
Falcon Fern Fernwood Fir Forest Fox Foxglove Garden Glen Golden Granite Grove Harbor Harvest
Hawthorn Hazel Heather Heron Hickory Highland Holly Honeysuckle Iris Ivy Juniper Kestrel Lake
Lakeview Laurel Lavender Lilac Linden Magnolia Maple Marigold Market Meadow Mill Mulberry Myrtle Oak
Oakwood Orchard Osprey Pebble Pine Pinewood Poplar Primrose Quarry Railway Raven Redwood Ridgeview
River Riverside Robin Rose Rosewood Sage Sandy School Seaview Silver Spring Spruce Station Stone
Summit Sunset Swallow Sycamore Thistle Timber Tulip Valley Vine Violet Walnut Water Willow Windmill
Woodland Wren Yew
)");
}

// Codes are three digits, ascending within a row. DC has a row here although it has none among the
// cities; PR has none in either. DC follows DE here but comes after WY in build_us_states, so rows
// are to be found by code and not by position.
NamedLists build_us_area_codes() {
  // Spaces part the values here. The long CA and TX rows go on in an indented line without a code,
  // so 747 still belongs to CA and 945 to TX.
  return read_word_lines(R"(
AL: 205 251 256 334 659 938
AK: 907
AZ: 480 520 602 623 928
AR: 327 479 501 870
CA: 209 213 279 310 323 341 350 408 415 424 442 510 530 559 562 619 626 628 650 657 661 669 707 714
   747 760 805 818 820 831 840 858 909 916 925 949 951
CO: 303 719 720 970 983
CT: 203 475 860 959
DE: 302
DC: 202 771
FL: 239 305 321 324 352 386 407 448 561 645 656 689 727 728 754 772 786 813 850 863 904 941 954
GA: 229 404 470 478 678 706 762 770 912 943
HI: 808
ID: 208 986
IL: 217 224 309 312 331 447 464 618 630 708 730 773 779 815 847 861 872
IN: 219 260 317 463 574 765 812 930
IA: 319 515 563 641 712
KS: 316 620 785 913
KY: 270 364 502 606 859
LA: 225 318 337 504 985
ME: 207
MD: 227 240 301 410 443 667
MA: 339 351 413 508 617 774 781 857 978
MI: 231 248 269 313 517 586 616 679 734 810 906 947 989
MN: 218 320 507 612 651 763 952
MS: 228 601 662 769
MO: 235 314 417 557 573 636 660 816 975
MT: 406
NE: 308 402 531
NV: 702 725 775
NH: 603
NJ: 201 551 609 640 732 848 856 862 908 973
NM: 505 575
NY: 212 315 329 332 347 363 516 518 585 607 624 631 646 680 716 718 838 845 914 917 929 934
NC: 252 336 472 704 743 828 910 919 980 984
ND: 701
OH: 216 220 234 283 326 330 380 419 436 440 513 567 614 740 937
OK: 405 539 572 580 918
OR: 458 503 541 971
PA: 215 223 267 272 412 445 484 570 582 610 717 724 814 835 878
RI: 401
SC: 803 821 839 843 854 864
SD: 605
TN: 423 615 629 731 865 901 931
TX: 210 214 254 281 325 346 361 409 430 432 469 512 682 713 726 737 806 817 830 832 903 915 936 940
   945 956 972 979
UT: 385 435 801
VT: 802
VA: 276 434 540 571 686 703 757 804 826 948
WA: 206 253 360 425 509 564
WV: 304 681
WI: 262 274 414 534 608 715 920
WY: 307
)");
}

}  // namespace detail
}  // namespace tw::places
