// The text bodies of converted PowerPoint 97-2003 shapes: a text block of the
// old file written as DrawingML paragraphs, with every value the block does
// not carry itself inherited from its masters' text styles and then from the
// document's defaults (levels falling back to the nearest lower one).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "formats/legacy/ppt_reader.h"

namespace tw::legacy::ppt {

using LevelStyles = std::map<int, std::pair<Props, Props>>;

// What a text body needs besides its block.
struct TextScope {
  const Styles* styles = nullptr;      // the sheet's masters' styles
  const LevelStyles* env = nullptr;    // the document's defaults
  Scheme scheme{};
  const std::vector<std::u16string>* fonts = nullptr;
  const std::map<uint32_t, std::string>* links = nullptr;
  int slide_no = 1;
  const HeadersFooters* hf = nullptr;
  std::string today;  // MM/DD/YYYY, the date fields' text
  // Makes an external link relationship of the slide; "" when it cannot.
  std::function<std::string(const std::string& url)> link_rid;
};

// The inherited value of a paragraph (`character` false) or character
// property for a text type and level.
std::optional<int64_t> resolve(const TextScope& scope, int type, int level, const std::string& key, bool character);

// The block's paragraphs as `a:p` elements (one empty `a:p` for an empty block).
std::string text_paragraphs(const TextBlock& block, const TextScope& scope);

// `day` as the date fields show it.
std::string us_date(int year, int month, int day);

}  // namespace tw::legacy::ppt
