// How an edited line is set: right-aligned or centred lines keep their right
// edge or their centre when a stand-in changes their width, so the editor
// needs to know which lines are set that way and how far such a line may
// grow to the left before it runs into other ink or a border.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "formats/pdf/chains.h"
#include "formats/pdf/content.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/rules.h"

namespace tw::pdf {

enum class Align { none, right, center };

// The alignment of each of the `edited` chains that is right-aligned or
// centred (others are left out), judged from the lines near it, else from
// the line alone. `page_w` is the width of the page as it is read.
std::map<int, Align> alignments(double page_w, const Content& cs, const Chains& ch,
                                const std::map<int, ChainLine>& lines, const std::set<int>& edited,
                                const PageRules& rules);

// A line without neighbours: centred between two borders or on the page,
// or ending on the right margin in the page's right half.
Align lone_alignment(const ChainLine& line, double mid, double left_margin, double right_margin,
                     const PageRules& rules);

// How far a line may grow to the left: `soft` up to the page margin, other
// ink or a border; `hard` up to other ink or a border only (infinite when
// nothing is there). `mine` are the glyphs of the line's own chain; `margin`
// is the page's left ink margin.
struct Room {
  double soft = 0, hard = 0;
};
Room room_left(const std::vector<TracedGlyph>& G, size_t n, const std::set<size_t>& mine, const ChainLine& line,
               const PageRules& rules, double margin);

}  // namespace tw::pdf
