// Strings that hold web addresses and file paths, read as the characters
// they stand for: "%20" as a space, two escapes of one UTF-8 letter as that
// letter, "+" in a web address's query as a space. A value is redacted in
// that reading and written back with every unchanged character in its exact
// source form; only new characters are encoded again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::pdf {

class FileMemory;

// A decoded reading of a string: its text, one source unit per decoded
// character (the exact source text it came from), and the query's range in
// the decoded text for a web address that has one.
struct UriReading {
  std::u32string text;
  std::vector<std::u32string> units;
  std::optional<std::pair<size_t, size_t>> query;
};

// The reading of a string, or none when decoding changes nothing.
std::optional<UriReading> uri_decode(std::u32string_view text);
// The redacted text written back in source form: characters the redaction
// kept take their units, new ones are percent-encoded ("+" for a space
// inside the query).
std::u32string uri_reencode(const UriReading& reading, std::u32string_view redacted);
// The decoded text, or the text itself when nothing decodes.
std::u32string unquote_uri(std::u32string_view text);

// True when a key ("client", "signer_name") names a person.
bool person_key(std::u32string_view key);
// The query's pieces split at "&" and ";", separators kept as pieces.
std::vector<std::u32string> split_query(std::u32string_view query);

// The alignment of two texts by gestalt pattern matching: runs of
// (tag, a_start, a_end, b_start, b_end), tag one of 'e'qual, 'r'eplace,
// 'd'elete, 'i'nsert.
struct AlignRun {
  char tag;
  size_t a0, a1, b0, b1;
};
std::vector<AlignRun> align(std::u32string_view a, std::u32string_view b);

// One string redacted through the file's memory in its decoded reading;
// the source string itself when nothing changed. A rewritten string is
// remembered as this file's own output, never redacted again.
std::u32string redact_text(FileMemory& memory, std::u32string_view text, bool personish = false);

}  // namespace tw::pdf
