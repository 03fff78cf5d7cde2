// The curated given-name families and common given names.
#include "core/tables/nicknames.h"

namespace tw::nicknames {

// Turns lines of the form "name: short forms" into Family records; the builders below supply such
// lines along with plain lists of given names. Each line is cut at its first colon: "abigail: abby
// abbie gail" gives the head "abigail", trimmed of blanks, and the words abby, abbie and gail. A
// line without a colon, a blank one included, is skipped silently, so a mistyped line simply
// vanishes from the result. Records keep the order of the lines, and two lines with the same head
// stay two records, since nothing merges them.
std::vector<Family> read_families(const WordList& lines) {
  std::vector<Family> out;
  for (const std::string& line : lines) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    out.push_back({std::string(trim_blanks(std::string_view(line).substr(0, colon))),
                   split_words(std::string_view(line).substr(colon + 1))});
  }
  return out;
}

namespace detail {

// One family per line, in lower case, in the form read_families expects. A short form may belong
// to several heads: "sandy" stands under alexander, alexandra and sandra, so going from short form
// to full name can give more than one answer. A member may also be a head itself. Cassandra lists
// "sandra", and sandra lists "sandy", yet cassandra does not list "sandy"; a lookup one level deep
// will not connect those two, so add such a link explicitly if it is wanted.
WordList build_families() {
  return split_lines(R"(abigail: abby abbie gail
abraham: abe bram
adam: ade
adrian: ade
agnes: aggie nessa
albert: al bert bertie
alexander: alex al alec sandy xander lex
alexandra: alex sandra sandy lexi alexa
alfred: alf alfie fred freddie al
alice: ally allie
alison: ali allie
allison: ali allie
amanda: mandy manda
andrew: andy drew andre
angela: angie
anthony: tony ant
antonio: tony toni
arthur: art artie
barbara: barb babs barbie
benjamin: ben benny benji
bernard: bernie bern
beatrice: bea trixie
bradley: brad
brian: bri
calvin: cal
cameron: cam
caroline: carrie carol caro
catherine: cathy cath kate katie kat
cassandra: cassie sandra
charles: charlie chuck chas chaz
charlotte: charlie lottie lotte
christina: chris tina christy
christine: chris chrissy tina
christopher: chris kit topher
clifford: cliff
cynthia: cindy
daniel: dan danny
danielle: dani
david: dave davey davy
deborah: debbie deb debra
dennis: denny
dominic: dom nick
donald: don donny
dorothy: dot dottie dolly
douglas: doug
edward: ed eddie ted teddy ned
edmund: ed eddie ned
eleanor: ellie nora elle
elizabeth: liz lizzie beth betty eliza libby lisa bess betsy
emily: em emmy millie
eugene: gene
evelyn: evie
francis: frank fran
frances: fran frankie
francesca: fran frankie
franklin: frank
frederick: fred freddie freddy
gabriel: gabe
gabriela: gabby gabi
gabrielle: gabby gabi
geoffrey: geoff
gerald: gerry jerry
gregory: greg
gwendolyn: gwen gwenda
harold: harry hal
harriet: hattie
henry: harry hank hal
herbert: herb bert
isabella: bella izzy isa
isabel: bella izzy
jacob: jake jay
jacqueline: jackie
james: jim jimmy jamie jem
janet: jan
jeffrey: jeff
jennifer: jen jenny jenna
jessica: jess jessie
jonathan: jon jonny
joseph: joe joey
joshua: josh
judith: judy jude
julia: jules julie
katherine: kate kathy katie kat kay
kathleen: kathy kate
kenneth: ken kenny
kimberly: kim
lawrence: larry laurie
leonard: leo len lenny
louis: lou
louise: lou lulu
lucinda: lucy cindy
madeline: maddie maddy
margaret: maggie meg peggy marge greta
martin: marty
matthew: matt matty
melissa: mel missy
michael: mike mick mickey mikey
michelle: shelly
nathan: nate
nathaniel: nate nat
nicholas: nick nicky
nicole: nikki nicky
oliver: ollie
pamela: pam
patricia: pat patty trish tricia
patrick: pat paddy
peter: pete
philip: phil pip
phillip: phil
rebecca: becky becca
richard: rick ricky dick rich richie
robert: rob bob bobby robbie bert
ronald: ron ronnie
rosemary: rose rosie
samantha: sam sammy
samuel: sam sammy
sandra: sandy
sarah: sally sadie saz
stephanie: steph
stephen: steve stevie
steven: steve stevie
susan: sue susie suzy
suzanne: sue suzy
teresa: terri tessa tess
theresa: terri tessa tess
terence: terry tel
theodore: theo ted teddy
thomas: tom tommy thom
timothy: tim timmy
valerie: val
victoria: vicky tori vic
vincent: vince vinny
virginia: ginny ginger
walter: walt wally
william: will bill billy willy liam
zachary: zach zack
tobias: toby
desmond: des dez
benedict: ben benny
alistair: ali
archibald: archie
bartholomew: bart
cecilia: cece cissy
clementine: clem
dominique: dom
frederica: freddie
georgina: georgie gina
humphrey: humph
imogen: immy
jemima: jem mima
josephine: jo josie
kristopher: kris
lillian: lil lily
montgomery: monty
mortimer: morty
penelope: penny
percival: percy
rosalind: ros roz
rupert: rupe
sebastian: seb
stanley: stan
tabitha: tabby
wilfred: wilf
winifred: winnie
christabel: bel
jeremy: jez jerry
malcolm: mal
nigel: nige
anastasia: ana stacey
augustus: gus
cuthbert: bert
ferdinand: ferdie
gertrude: gertie trudy
hilary: hils
ignatius: iggy
jocelyn: joss
leopold: leo
maximilian: max
nathalie: nat
oswald: ozzie
reginald: reg reggie
solomon: sol
tristan: tris
ursula: ursie
veronica: ronnie vera
wolfgang: wolf
kevin: kev
gareth: gaz gazza
gary: gaz gazza
hugh: huw hughie
dmitri: dima mitya
sharon: shaz
barry: baz
derek: del)");
}

// Continues build_families in the same format, and no head occurs in both lists. Check both before
// adding one, because read_families would not merge a repeated head. Short forms do cross over:
// "jerry" belongs to gerald and jeremy there and to jeremiah and jerome here, so collecting the
// heads of a short form needs both lists.
WordList build_families_more() {
  return split_lines(R"(alan: al
allan: al
alvin: al
amelia: millie
andrea: andi
angelina: angie
anne: annie
anna: annie
annabelle: annie belle
antonia: toni
arnold: arnie
barnaby: barney
bernadette: bernie
beverly: bev
bradford: brad
candace: candy
carolyn: carrie carol
charlene: charlie
chester: chet
christian: chris
clinton: clint
constance: connie
curtis: curt
delores: dee lola
dolores: dee lola
denise: dee
edgar: ed eddie
edwin: ed eddie
elijah: eli
ellen: ellie nell
emma: emmy
eric: rick ricky
ernest: ernie
esther: essie
everett: ev
felicity: flick fliss
florence: flo flossie
genevieve: genny
george: georgie
geraldine: geri gerry
gilbert: gil bert
gordon: gordy
helen: nell nellie
henrietta: hettie etta
herman: herm
howard: howie
isaac: ike
jasper: jas
jeremiah: jerry
jerome: jerry
joan: joanie
joanna: jo
john: johnny jack jock
julian: jules
kristen: kris
kristina: kris tina
laura: laurie
lauren: laurie
leroy: roy
lucas: luke
lucille: lucy
marcus: marc
marjorie: marge margie
marvin: marv
mary: molly polly mae
matilda: tilly
maxwell: max
megan: meg
melanie: mel
melvin: mel
mildred: millie
miriam: mimi
mitchell: mitch
natalie: nat
norman: norm
olivia: liv livvy
oscar: ozzie
priscilla: prissy cilla
rachel: rach
raymond: ray
regina: gina
roberta: bobbie
roderick: rod roddy
rodney: rod
roger: rog
russell: russ
sidney: sid
sophia: sophie
stuart: stu
sylvia: syl
tamara: tammy
valentine: val
vanessa: nessa
vernon: vern
victor: vic
vivian: viv
wallace: wally
wesley: wes
winston: win
yvonne: vonnie)");
}

// These names are capitalised while the family tables are lower case, so comparing the two needs a
// case fold. Full names and short forms stand side by side, such as Anthony and Tony. Angel,
// Casey, Jamie, Jordan and Taylor are in build_common_given_f as well, so a match here does not
// settle gender. Christian, Dakota and Jordan are also among the nation and religion words in
// gazetteer.cpp.
WordList build_common_given_m() {
  return split_words(R"(
Michael David James John Christopher Robert Matthew William Daniel Joseph Brian Jason Joshua Mark
Thomas Kevin Richard Anthony Andrew Steven Timothy Jeffrey Eric Ryan Charles Scott Justin Nicholas
Jonathan Brandon Paul Kenneth Jacob Gregory Stephen Patrick Adam Aaron Benjamin Kyle Jeremy Tyler
Zachary Ronald Edward Donald Sean Jose Alexander Nathan Gary Samuel Keith Bryan Douglas Shawn George
Peter Todd Travis Jesse Chad Bradley Austin Larry Cody Raymond Jordan Craig Dennis Frank Juan Jerry
Christian Derek Dustin Randy Terry Phillip Troy Carlos Jeffery Marcus Jared Joel Shane Tony Vincent
Corey Luis Antonio Alan Victor Dylan Philip Brett Rodney Curtis Johnny Alex Russell Martin Roger
Carl Erik Derrick Gabriel Brent Nathaniel Bruce Danny Ian Ricky Henry Jack Cory Cameron Billy
Mitchell Wesley Trevor Allen Lawrence Bobby Gerald Jesus Joe Randall Wayne Jimmy Evan Jon Seth
Walter Adrian Caleb Casey Marc Miguel Jay Steve Andre Chris Willie Arthur Manuel Taylor Logan Albert
Devin Roy Micheal Jeff Darren Mario Lee Mike Luke Darrell Blake Louis Jeremiah Ricardo Jorge Dale
Calvin Ethan Garrett Edwin Glenn Frederick Barry Lucas Francisco Lance Hunter Isaac Brad Connor
Chase Dean Noah Reginald Oscar Jamie Harold Spencer Roberto Ronnie Angel Alejandro Johnathan Ralph
Hector Dakota Eddie Colin Eugene Tommy Maurice
)");
}

// Spelling variants are entries of their own, such as Kristen and Kristin or Catherine, Katherine
// and Kathryn. That matters because the family tables do not cover them all: katherine is a head
// there and kathryn is not. Brittany is also among the nation and religion words in gazetteer.cpp.
WordList build_common_given_f() {
  return split_words(R"(
Jennifer Jessica Lisa Kimberly Amanda Michelle Elizabeth Melissa Ashley Sarah Mary Stephanie Amy
Angela Nicole Heather Laura Rebecca Karen Kelly Emily Susan Rachel Christina Patricia Julie Samantha
Megan Cynthia Christine Brittany Lauren Amber Andrea Danielle Tiffany Maria Katherine Tammy Sandra
Linda Crystal Lori Shannon Pamela Brenda Donna Sara Erin Deborah Victoria Tina Jamie Teresa Kathleen
Nancy Dawn Tracy Courtney Barbara Jacqueline Sharon Anna Kayla Denise April Catherine Kristen Erica
Monica Hannah Kathryn Cheryl Debra Robin Wendy Taylor Margaret Vanessa Alicia Allison Diana Natalie
Kristin Leslie Michele Theresa Holly Alexis Melanie Dana Cindy Julia Jill Alyssa Valerie Tara Stacy
Diane Katie Jasmine Veronica Carol Carrie Rhonda Gina Stacey Alexandra Chelsea Kathy Carolyn Lindsey
Ann Renee Brianna Morgan Kim Cassandra Janet Paula Kelsey Sherry Brooke Tonya Kristina Beth Heidi
Sheila Laurie Lindsay Brandy Tamara Erika Anne Melinda Brandi Deanna Abigail Tanya Madison Leah
Olivia Carla Suzanne Regina Sabrina Debbie Colleen Terri Connie Caitlin Jenna Natasha Felicia Molly
Whitney Jordan Janice Marissa Shelby Brittney Katrina Misty Haley Kara Lynn Marie Tracey Alison
Virginia Annette Meghan Kaitlyn Katelyn Miranda Christy Cathy Kendra Anita Bonnie Shelly Wanda
Martha Sherri Monique Emma Krista Jodi Bethany Krystal Sydney Yolanda Caroline Casey Joanna Angel
Gloria Audrey Paige Angelica
)");
}

// Each entry is also a short form in the family tables, in the same lower case, and some have
// several heads: "ted" belongs to edward and theodore, "bert" to albert, cuthbert, gilbert,
// herbert and robert. An entry on its own therefore does not identify one full name.
WordList build_cross_link() {
  return split_words(R"(
bob bobby bill billy ted teddy ned hank peggy polly molly sally liz lizzie betty bess betsy libby
bert bertie sandy trish tricia tony xander ginny nessa nell nellie chuck
)");
}

// This is the widest of four nested lists. Of its 36 words, 21 are repeated in build_dual_given;
// the other 15, such as "carter" and "murray", are only here.
WordList build_dual_first() {
  return split_words(R"(
archer blair campbell carter clark cohen conrad cooper cruz duncan elliott fletcher flynn giles
graham harper harrison harvey hudson kane kirby lara lewis lloyd luna murray nixon oliver owen
pierce quinn roman shea simon stewart vaughan
)");
}

// A subset of build_dual_first, and itself the parent of the two lists below. Three of its 21
// words are in the female list and three in the unisex list, which leaves 15, such as "oliver" and
// "simon", in neither. The nesting is kept by hand, so a word added to a lower list has to be
// added here and to build_dual_first as well.
WordList build_dual_given() {
  return split_words(R"(
blair conrad duncan elliott flynn giles graham harper harvey hudson lara lewis lloyd luna oliver
owen pierce quinn roman shea simon
)");
}

// Shares no word with build_dual_given_unisex, so a lookup gives the same answer whichever of the
// two is tried first.
WordList build_dual_given_female() {
  return split_words(R"(
harper lara luna
)");
}

// A word moved here from the female list has to be removed there, or it would fall into both
// groups.
WordList build_dual_given_unisex() {
  return split_words(R"(
blair quinn shea
)");
}

}  // namespace detail
}  // namespace tw::nicknames
