// User names, passwords and secret-shaped tokens of one chunk, and the token
// tests they stand on: which tokens read as handles, passwords, file-style
// word-and-number names or business references. The identifier rules share the
// reference-prefix and unit tests; the person rules share the handle test.
#pragma once

#include <string_view>
#include <vector>

#include "core/regex.h"
#include "detect/chunk_pass.h"
#include "detect/start_scan.h"

namespace tw::detail {

// User names, passwords and secret-shaped tokens of the chunk, appended to its candidates.
void secret_rules(ChunkState& st);
// The secret rules' scans that a word gate skips, each with its pattern (for tests).
std::vector<ScanCheck> _secret_scans();

// Account names inside home-folder paths (/Users/name/, C:\Users\name\).
std::vector<Range> _home_dir_logins(std::u32string_view text);
// The credentials web or database addresses carry before their hosts.
std::vector<UrlCredentials> _url_credentials(std::u32string_view text);
// Given names glued after a lower-case affix and a hyphen (ex-Maria).
std::vector<Range> _affix_given_names(std::u32string_view text);
// The token is shaped like a user name; `loose` relaxes the letter-case rules.
bool _looks_handle(std::u32string_view tok, bool loose);
// A token that may be a bare handle (for tests: the plain scan of `_bare_handles`).
const Regex& BARE_TOKEN_RX();
// The bare tokens of the text that read as handles (`_looks_handle`, strict).
std::vector<Range> _bare_handles(std::u32string_view text);
// The token's symbols come from ordinary writing: an assignment, a label and
// value, an amount, a compound, markup.
bool _structured_token(std::u32string_view tok);
// The token is shaped like a password.
bool _looks_password(std::u32string_view tok);

// The matches of `rx` inside the blank-separated runs for which `wanted` holds,
// found run by run: the same matches as searching the whole text for a pattern
// that cannot cross white space, where `wanted` is false only for runs that can
// hold no match of use, at a fraction of the cost on running prose.
std::vector<Match> run_matches(const Regex& rx, std::u32string_view text, bool (*wanted)(std::u32string_view run));

// A business-reference prefix (INV-, PO , SKU_ ...) at the start of a text.
const Regex& BIZ_REF_PREFIX();
// A whole token that is a number with a unit or ordinal ending (12kg, 3rd, 1500mg).
const Regex& UNIT_TAIL();
// A file- or folder-style token of ordinary words and numbers (receipt2023, ledger2024_v2).
bool _word_number_token(std::u32string_view t);

}  // namespace tw::detail
