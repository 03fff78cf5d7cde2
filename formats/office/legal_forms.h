// Legal forms of company names ("Ltd", "GmbH", "& Sons", "AG").
#pragma once

#include <cstddef>
#include <string_view>

#include "core/regex.h"

namespace tw::office {

// A legal form, any letter case ("Ltd", "Corporation", "& Co").
const Regex& legal_form();
// A short legal form as written ("AG", "SA", "Co.").
const Regex& legal_form_cs();
// The text holds a legal form.
bool is_org(std::u32string_view text);
// A legal form begins at `at`, after blanks or tabs and an optional comma,
// or after one or two more capitalised words: the word before it is part of
// a company's name ("Sarnoff Corporation", "Whitcombe, Inc.", "Berg & Co",
// "Mercer Lyle LLP").
bool legal_form_follows(std::u32string_view text, size_t at);

}  // namespace tw::office
