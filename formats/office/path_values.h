// File-system paths inside a value (a template's location in the document
// properties, a linked file, a relationship target): each folder and file
// name is read on its own line, a login folder under a home folder is known
// as a user name, and the value is rebuilt component by component with its
// separators and percent escapes as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/office/engine.h"

namespace tw::office {

// The value holds a file-system path (a drive, a share, "file:", a home folder).
bool holds_path(std::u32string_view value);
// A shared or built-in account's name, in small letters ("administrator",
// "public"): no person's login.
bool generic_user(std::u32string_view lower);
// The login of a user account written "DOMAIN\login" or alone; none for a
// mail address (read as text), a generic account or a single character.
std::optional<std::u32string> account_login(std::u32string_view account);

class PathValue {
 public:
  explicit PathValue(std::u32string_view value);

  struct Piece {
    enum class Kind { lit, sep, comp } kind;
    std::u32string raw;      // as it stands in the value
    std::u32string decoded;  // a component without its percent escapes
    bool encoded = false;    // the component's path is percent-encoded
  };
  struct UserSpan {
    size_t start, end;
    std::u32string name;
  };

  const std::u32string& value() const { return value_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  // What detection reads: one component or literal per line, underscores as blanks.
  const std::u32string& text() const { return text_; }
  // The login folders under home folders, in `text` offsets.
  std::vector<UserSpan> user_spans() const;
  // The value with changes (in `text` offsets) written in; none when a change
  // runs from one component or literal into the next.
  std::optional<std::u32string> rebuild(const std::vector<Rep>& reps) const;

 private:
  std::u32string value_;
  std::vector<Piece> pieces_;
  std::vector<size_t> users_;  // indexes into pieces_
  struct Line {
    size_t piece, start, end;  // in text_
  };
  std::vector<Line> lines_;
  std::u32string text_, orig_;
};

}  // namespace tw::office
