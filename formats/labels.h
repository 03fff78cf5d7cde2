// Small tests on a label, a value or one line that every table-like format
// shares, so that a label or a line means the same in each: whose a value is
// by its label, whether a text names a company or is a firm's name alone,
// where a company's own block of lines runs, job-title lines, register
// entries, street lines, shared mailboxes and social-security-shaped numbers.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class Regex;

// The labels a company keeps in its own rows, fields and blocks. ADDRESS and
// LOCATION are place labels a caller may pass through unchanged.
const std::set<std::string>& ORG_ROW_TYPES();

// A typed range of a text, end exclusive.
struct TypedRange {
  size_t start = 0;
  size_t end = 0;
  std::string etype;
};

bool person_owned(std::u32string_view label);

// A record's bare "name" ("name", "Name") holding one lower-case word, or
// words joined by hyphens or underscores ("devops", "kyc-onboarding",
// "heart_eyes"), names a thing (a chat channel, a ticket's component, an
// emoji) unless the rest of the record tells of a person: then it is a
// user's login. A record tells it by a key (`person_key`) or a value
// (`person_value`) of one of its other members.
bool bare_name_key(std::u32string_view key);
bool thing_name_shape(std::u32string_view value);
// A key of a person's details (e-mail, phone, birth date, address, login, an
// identity number) or of a person's name ("real_name", "firstName",
// "surname", "employee"). The bare name key and a thing's name key
// ("projectName", "channel_name") are none.
bool person_key(std::u32string_view key);
// A key that ends in a name: "name", "owner_name", "displayName".
bool name_key(std::u32string_view key);
// An e-mail address, or a capitalised value under a name key.
bool person_value(std::u32string_view value, bool under_name_key);
bool role_mailbox(std::u32string_view text);
bool street_line(std::u32string_view text);
bool personal_label(std::u32string_view label);
bool org_name(std::u32string_view text);
bool legal_form(std::u32string_view text);
bool owner_number(std::u32string_view value);
bool company_name_cell(std::u32string_view text);
// Where the firm's name ends on a line that begins with one.
std::optional<size_t> company_line(std::u32string_view text);
bool register_entry(std::u32string_view text);
bool person_line(std::u32string_view text);
// Where a line's name would start after the courtesy titles that may lead it
// ("Ms", "Dr.", "Mr and Mrs"): the line's length when nothing follows them,
// `first` when it opens with none.
size_t after_courtesy_titles(std::u32string_view line, size_t first = 0);
// The normalised label opening a labelled line.
std::optional<std::u32string> line_role(std::u32string_view line);
bool ends_company_block(std::u32string_view line, const std::optional<std::u32string>& block_role, bool names_person);
bool title_line(std::u32string_view line);
bool title_word(std::u32string_view text, size_t start, size_t end);
bool private_line(std::u32string_view line);

// A stretch of text that is a company's own block, with the detection types
// to withdraw inside it (except a value that is an `owner_number`).
struct KeptRange {
  size_t start = 0;
  size_t end = 0;
  std::set<std::string> types;
};
std::vector<KeptRange> company_block_keeps(std::u32string_view text, const std::vector<TypedRange>& spans);

namespace detail {
const Regex& PERSONAL_MARK();
const Regex& PRIVATE_MARK();
const Regex& EMAIL_RX();  // groups: local part, domain
const Regex& SSN_SHAPE();
const Regex& LEGAL();
const Regex& LEGAL_CS();
const Regex& ATTENTION();
}  // namespace detail

}  // namespace tw
