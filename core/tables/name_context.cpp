// The fixed name-context word sets, in code-point order.
#include "core/tables/name_context.h"

namespace tw::name_context {

namespace detail {

// Each builder turns a literal into a set for whole-word lookup, and callers fold the word first,
// so entries are lower case and carry no final full stop: "Dr." matches only once it has become
// "dr". Folding keeps accents, hence both "senor" and "señor". The sets overlap, with "dr" here
// and among the street types, so a match alone does not settle a word's role.
WordSet build_honorifics() {
  return to_set(split_words(R"(
capt col dame dott dr fr frau gen herr hon ing judge lady lord lt madam madame maj master messrs
miss mlle mme mr mrs ms mx prof professor rev revd reverend senor señor sgt sir sra srta
)"));
}

// The single letters "i" and "v" are not listed, so the V in "John Smith V" finds no match and can
// still be read as an initial.
WordSet build_name_suffixes() {
  return to_set(split_words(R"(
cbe cfa cpa dds dmd ea esq ii iii iv jd jr kc llm mba mbe md obe phd qc rn sr vi
)"));
}

// "st" and "ter" are street types too, so their position has to decide. "ní" and "uí" match only
// with their accents.
WordSet build_particles() {
  return to_set(split_words(R"(
af al ap av bin bint binti da das de del della den der di do dos du el ibn la le les nic ní st ten
ter uí van von y zu
)"));
}

// Inner full stops count: "P.S." has to arrive as "p.s", with just the last stop removed, while
// "PS" matches the separate entry "ps".
WordSet build_salutations() {
  return to_set(split_words(R"(
attention attn cc dear from hello hey hi p.p.s p.s per pps ps regards sincerely thanks to yours
)"));
}

// "&" is the one entry without letters, so a caller that strips punctuation must keep it.
WordSet build_connectives() {
  return to_set(split_words(R"(
& and et or und with
)"));
}

// Each of these words is also in build_street_suffixes; nothing enforces that, so edit both
// together.
WordSet build_place_words() {
  return to_set(split_words(R"(
canyon crossroad forest gully mountain mountains orchard ridge river trace
)"));
}

// Short and long forms are separate entries, such as "ltd" and "limited", because nothing here
// expands one into the other.
WordSet build_legal_words() {
  return to_set(split_words(R"(
associates bros brothers co company corp corporation gmbh group holdings inc incorporated limited
llc llp lp ltd partners plc pllc sons
)"));
}

// Singulars and plurals are listed separately, as no stemming takes place. "cul-de-sac" is one
// entry, so it cannot match text that was split at hyphens.
WordSet build_street_suffixes() {
  return to_set(split_words(R"(
access allee alley alleyway aly amble anchorage approach arcade artery av ave avenue basin beach
bend block blvd boulevard brace brae branch break brg bridge broadway brook brooks brow burg burgs
byp bypass byway camp canyon cape causeway center centers centre centreway chase cir circle circles
circlet circuit circus cliff cliffs close club colonnade common commons concourse copse corner
corners corso course court courts courtyard cove coves creek cres crescent crest cross crossing
crossroad crossway cruiseway ct cul-de-sac curve cutting cv dale dam dell deviation dip distributor
divide dr drive drives driveway edge elbow end entrance esplanade estate estates expressway expy ext
extension extensions fairway fall falls ferry field fields firetrail flat flats follow footway ford
fords foreshore forest forge forges fork forks formation fort freeway front frontage fwy gap garden
gardens gate gates gateway glade glen glens grange green greens ground grove groves gully harbor
harbors harbour haven heights highroad highway hill hills hollow hwy inlet interchange intersection
island islands isle junction junctions key keys knoll knolls lake lakes land landing lane laneway
lees light lights line link little ln loaf lock locks lodge lookout loop lower mall manor manors
meadow meadows meander mew mews mill mills mission motorway mount mountain mountains mt neck nook
orchard outlook oval overpass parade park parklands parks parkway parkways part pass passage path
pathway piazza pike pine pines pkwy pl place plain plains plateau plaza pocket point points port
ports prairie promenade quad quadrangle quadrant quay quays radial ramble ramp ranch range rapid
rapids rd reach reserve rest retreat ride ridge ridges ridgeway ring rise river riverway riviera
road roads roadside roadway ronde rosebowl rotary round route row rue run shoal shoals shore shores
siding skyway slope sound spring springs spur spurs sq square squares st stairs station steps strand
stravenue stream street streets strip subway summit tarn ter terrace thoroughfare throughway tollway
top tor towers trace track trafficway trail trailer triangle trl trunkway tunnel turn turnpike
underpass union unions upper vale valley valleys via viaduct view views village villages villas
ville vista wade walk walks walkway wall way ways well wells wharf wynd yard yards
)"));
}

}  // namespace detail
}  // namespace tw::name_context
