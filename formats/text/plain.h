// Plain text (notes, Markdown, logs, configuration files, text parts of mail):
// cut into chunk fields for detection, links split out so that a stand-in
// inside a link is escaped as the link was, big templated logs detected by
// samples, and aligned text tables realigned after the stand-ins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/contract/file_stats.h"
#include "formats/text/fields.h"
#include "formats/text/value.h"

namespace tw {

// The redacted text. `columns` is the plain-text column step (text tables and
// company blocks), when the column rules are at hand; it reads each field on
// its own and is given the fields a window at a time. The text is held packed
// while it is read and its fields are made one at a time, so a big file is
// held about once in its UTF-32 form at the start and at the end only.
std::u32string redact_plain(std::u32string text, const FieldEngine& engine, FileStats* stats,
                            const std::optional<std::u32string>& label = std::nullopt, const ColumnStep& columns = {});

// A link found in text: the target's decoded range, its kind ("link" or
// "wiki") and whether it was written between angle brackets.
struct LinkTarget {
  size_t start = 0;
  size_t end = 0;
  std::string kind;
  bool angle = false;
};

namespace detail {

// A chunk of the text, [start, end) in its decoded coordinates.
struct Chunk {
  size_t start = 0;
  size_t end = 0;
  std::optional<TemplateRole> role;
};
// The chunks of a big templated log with their roles, or none when not worth it.
std::optional<std::vector<Chunk>> _template_chunks(std::u32string_view text, size_t limit = CHUNK_LIMIT);

std::vector<LinkTarget> _link_split(std::u32string_view text);
// The escaping of stand-in text inside one link's path or query part.
EncoderPtr _esc_link(std::u32string_view link, bool angle, bool query);
// Splits the links out of the plain units of a value; `outer` is the value's
// own escape, applied after the link's.
std::pair<std::vector<U>, std::vector<LinkRange>> _linkify(std::vector<U> units, const Escape& outer = {});

}  // namespace detail
}  // namespace tw
