// The text handler's entry: the family dispatch, the redaction of one file's
// bytes (decoded losslessly, redacted, written back the same way), the second
// reading of single-byte close calls, and the file-level call the format
// registry makes. The engine is taken as callables (FieldEngine; handler.h
// makes them from the run's engine).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/contract/file_stats.h"
#include "formats/text/decoding.h"
#include "formats/text/fields.h"
#include "formats/text/sniff.h"

namespace tw {

// The text handler runs in every file thread without a lock of its own.
inline constexpr bool TEXT_THREAD_SAFE = true;

// The family dispatch: redacts decoded text of one kind with an engine. It
// takes the text over, so that a family can let it go once its fields hold
// it: a big file is then not held twice while it is detected.
using FamilyDispatch = std::function<std::u32string(std::u32string text, std::string_view kind,
                                                    const FieldEngine& engine, FileStats* stats)>;

// The dispatch as far as the families are built: plain text (mail content
// that reaches it included). Content of a family whose reader is not built
// yet raises an Error, "support for this file type failed to load".
std::u32string redact_text(std::u32string text, std::string_view kind, const FieldEngine& engine,
                           FileStats* stats);

// The redacted bytes of one text-family content read as extension `ext`: the
// very same bytes when nothing changed. Refuses non-text, decodes losslessly,
// runs the dispatch with the stray-byte page in force, notes stray bytes,
// reads a single-byte close call a second time in the runner-up page, and
// writes the result back the way it was read. Mail and mailbox extensions
// fail like the families not built yet.
std::string redact_text_bytes(std::string_view raw, std::string_view ext, const FieldEngine& engine,
                              FileStats* stats, const FamilyDispatch& dispatch = redact_text);

// The handler's file call: reads `src` whole, redacts it as its extension,
// creates the destination's folders, and writes the copy (the source's exact
// bytes when nothing changed). A file whose bytes are not text raises NotText
// before anything is written.
void redact_text_file(const std::filesystem::path& src, const std::filesystem::path& dst, const FieldEngine& engine,
                      FileStats& stats, const FamilyDispatch& dispatch = redact_text);
// "unsupported" when the file was redacted but holds something the user must
// look at (a guessed character set, unchecked attachments), else "ok".
FileStatus text_status(const FileStats& stats);
// The distinct notes in first-seen order joined by "; ", or empty.
std::string text_message(const FileStats& stats);

namespace detail {

// redact_text_bytes taking the bytes over: none when the result is the very
// same bytes. The bytes are let go once decoded unless a second reading
// needs them.
std::optional<std::string> _redact_owned_bytes(std::string raw, std::string_view ext, const FieldEngine& engine,
                                               FileStats* stats, const FamilyDispatch& dispatch = redact_text);

// The redaction of decoded text with the stray page of `enc` in force,
// followed by the stray-byte notes.
std::u32string _redact_text_enc(std::u32string text, const Enc& enc, std::string_view kind,
                                const FieldEngine& engine, FileStats* stats, const FamilyDispatch& dispatch);
// The redacted text with names of the runner-up reading replaced too.
std::u32string _second_reading(std::string_view raw, std::u32string_view text, std::u32string_view redacted,
                               const Enc& enc, std::string_view kind, const FieldEngine& engine, FileStats* stats,
                               const FamilyDispatch& dispatch);
// An engine for detection only: records every value detection would replace
// (with its type) and changes nothing.
struct SpanRecorder {
  const FieldEngine& engine;
  std::vector<std::pair<std::u32string, std::string>> found;
  FieldEngine as_engine();
};
}  // namespace detail
}  // namespace tw
