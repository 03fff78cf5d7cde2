// The curated extra surname targets and excluded words.
#include "core/tables/extra.h"

namespace tw::extra {

namespace detail {

WordList build_extra_surnames() {
  return split_words(R"(
Abernathy Abshire Barrows Bartell Boehm Bosco Botsford Champlin Crist Crooks Dickens Durgan Effertz
Eichmann Emard Erdman Ernser Feil Friesen Gleason Goldner Goyette Halvorson Hamill Hane Harber Hauck
Heathcote Hessel Hettinger Hickle Hilpert Hintz Hoppe Hyatt Jakubowski Jaskolski Jast Jerde Keebler
Keeling Kemmer Kihn Kirlin Koss Kozey Kreiger Kuhic Kuhlman Kulas Kunde Kunze Kutch Labadie Lakin
Langworth Lebsack Ledner Leffler Lemke Lesch Littel Lockman Marquardt Mayert Medhurst Mertz Nader
Oberbrunner Okuneva Ondricka Osinski Padberg Parisian Purdy Quitzon Raynor Reichert Rempel Rippin
Robel Rolfson Rosenbaum Ruecker Runte Satterfield Schaden Schimmel Schoen Schumm Senger Sipes Skiles
Stamm Stehr Steuber Stracke Streich Stroman Torp Torphy Towne Trantow Treutel Tromp Upton Vandervort
Veum Volkman Wehner Weimann Wiegand Wilderman Willms Windler Witting Wunsch Yost Yundt Zemlak Zieme
Ziemann Zulauf
)");
}

// These are given names that can also pass as surnames, under the initials E, I, J, N, O, Q, T, U,
// V and Y only. Eldridge, Elsworth, Needham and Oakley are in build_extra_surnames_r7 too, so code
// that joins the two lists meets them twice unless it removes repeats. Jasper and Oswald also head
// families in nicknames.cpp.
WordList build_surname_like_given() {
  return split_words(R"(
Earley Easton Edison Elder Ellery Ellsworth Elmore Elton Elwood Emerson Emery Ennis Elbridge
Eldridge Elsworth Ellwood Emmons Elgin Irvine Irving Iverson Ivey Isham Ireland Jameson Jamison
Jarrett Jarrell Jasper Jerrold Jewell Judd Justice Needham Neville Newell Nolen Norwood Niles Oakley
Ogden Orson Oswald Otis Quincy Quinton Quint Truman Trent Urban Vinson Vinton Volney Verner Vester
Vidal Yancy
)");
}

// Entries are lower case, so "Art" has to be lower-cased before it can match "art". Several of
// them are genuine names elsewhere in the tables: "art", "dot" and "will" are short forms in
// nicknames.cpp, and "van" is a particle in name_context.cpp. Being listed here therefore marks a
// word as ambiguous, not as something other than a name.
WordList build_wordlike() {
  return split_words(R"(
add art author baby bridge brook canyon carry chance clear cliff del dell della doctor dot early
else ever fall ferry foot forest fresh friend general grove haven hills job lawyer les less link low
major meadow media mountain orchard pike reason red ridge ring river rock sing sister son spring
star story street trace true van von way will
)");
}

// Mixes ordinary words, places, titles, placeholders such as "unknown" and misspelt given names.
// Each entry covers one exact spelling: "clarnce" and "clearence" are listed, which says nothing
// about "clarence". A further variant needs its own entry, in lower case like the rest.
WordList build_odd_targets() {
  return split_words(R"(
admiral babe babyboy boss brain bunk captain champ colonel commodore council dink doc dock doll fed
gorge governor handy hence hymen icy infant leafy leaner male manly orange pink pinkie roll squire
tiny unknown unnamed wash math ether ethyl era lone loyal lucky miracle precious princess queen
saint sincere unique treasure heaven fairy cinnamon sunshine windy velvet tea toy sie lim hung chin
wing yee easter christ edw geo christop christoper alexande charle charls arther arthor aurthur
auther authur clarnce clearence benjaman benjamen benjamine benjiman benjman christion harve alabama
arizona america china cuba columbia crete asia ceylon manila manilla berlin boston essex montana
etna modena bristol denver dallas oral gust guss harm harl pate press purl obe nim lum lish ras tobe
tula ura vara thalente boner dick kidney moan looney leech gore lucid hasty butcher bull brick nee
nea fee herd hay hare
)");
}

// Names stand in runs by initial, starting with W, P and A and ending with U and Q; within a run
// they are not fully sorted, so a binary search over this order would fail. The runs differ widely
// in length: Z has three names (Zealey, Zouch, Zeal) and Q has seven, while W has dozens. Initials
// such as B, C and S have no run at all, so a lookup by initial must cope with an empty result.
WordList build_extra_surnames_r7() {
  return split_words(R"(
Wainwright Walcott Walden Waldron Wallis Walmsley Warburton Wardle Waring Warrington Waterhouse
Watkinson Weatherby Webber Wellington Wentworth Westbrook Wetherell Whatley Wheatley Whitcombe
Whitlock Whitmore Whitworth Wickham Wigley Wilcock Wilding Willoughby Winslow Winterbottom
Witherspoon Wolstenholme Woodcock Woodhouse Woodley Worsley Wragg Wakefield Walford Walpole Walsham
Warwick Waddell Wadsworth Wagstaff Walkden Waltham Warrender Wathen Weatherall Wedgwood Welford
Wenham Westcott Westley Wexley Whalley Wharton Whitbread Whitehouse Whiteley Whitfield Whitham
Whittingham Wickens Widdowson Wigmore Wilberforce Wilmot Winship Winstanley Withers Wollaston
Woolley Pagett Paley Palfrey Palmerston Pargeter Parkin Parsley Partridge Paxton Peabody Pearce
Peckham Pemberton Pendleton Penhaligon Pennington Penrose Pepperell Percival Perkin Pettigrew
Philpott Pickering Pickford Pilkington Pinder Pinkerton Pitman Plowright Plumley Pollard Popplewell
Portman Postlethwaite Pottinger Poulter Prendergast Prescott Pressley Prewitt Priddy Pritchard
Proctor Prothero Pullman Purcell Pursglove Pye Padgett Pakeman Pankhurst Pardoe Aldridge Allcock
Allsop Ambler Amesbury Ansell Appleby Appleton Arbuthnot Archdale Arkwright Armitage Arnott Ashby
Ashcroft Ashdown Ashworth Aspinall Astley Atherton Atkin Attwood Audley Avery Axworthy Aylward
Aynsley Abbot Ackroyd Jagger Jarman Jarvis Jeffcoat Jellicoe Jenner Jennings Jephson Jessop Jewkes
Jobling Joliffe Jolley Jowett Joyner Jupp Juxon Jardine Jeavons Jeffers Jekyll Jervis Jopling Jessel
Jinks Josling Eades Eagleton Earnshaw Eastwood Eaton Eccles Eckersley Edgecombe Edmondson Egerton
Eldridge Ellerby Ellingham Elmes Elsworth Emberton Enfield Entwistle Escott Etheridge Eustace
Everard Everitt Evershed Ewbank Exley Eyre Varley Vasey Vaughton Venables Verity Vickers Villiers
Vincent Vine Viner Vivers Vokes Voss Vosper Vowles Vyse Nairn Napier Nash Naylor Needham Nesbitt
Nettleton Newbold Newcombe Newington Newland Newsome Nicklin Nightingale Noakes Norbury Norcross
Normington Northcott Northover Norville Nuttall Nutley Tadman Talbot Tallis Tarleton Tattersall
Teague Tebbutt Tennant Thackeray Thirkell Thorley Thornhill Threlfall Thursby Tibbetts Tidmarsh
Tilley Timms Tindall Tipton Titchmarsh Tolley Tomkins Toplis Townend Tredwell Trelawney Ransome
Rathbone Rawlings Rawson Raynham Redfern Redmayne Renshaw Rhodes Rickard Ridgway Rigby Ripley
Rivington Rowbotham Rowntree Royle Rudd Rushworth Rutherford Rycroft Ibbotson Iddon Ilbert
Illingworth Imrie Ingall Ingham Ingleby Inglis Ingram Inkpen Ireson Isherwood Ismay Ives Ivins Oakes
Oakley Oddie Offord Oglethorpe Oldfield Oldham Ollerenshaw Onslow Openshaw Ormerod Ormsby Osbourne
Otterburn Yardley Yarwood Yates Yeadon Yeoman Yelland Yorke Youngman Yeats Yerbury Zealey Zouch Zeal
Upcott Upjohn Upshaw Urquhart Usher Uttley Underhill Underwood Unsworth Upson Quarles Quested
Quilter Quimby Quinlan Quirk Quayle
)");
}

}  // namespace detail
}  // namespace tw::extra
