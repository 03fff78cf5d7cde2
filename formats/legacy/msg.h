// Outlook messages (.msg compound files) converted into Internet messages
// (.eml): headers, recipients, the richest body, attachments and attached
// mails, for the mail handler to redact. 8-bit strings are read in the code
// page the message, its locale or its body declares.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::legacy {

// Attached mails are built this many levels below the message; deeper ones
// are dropped with a warning.
inline constexpr int MSG_MAX_ATTACHED_DEPTH = 6;

// The .eml bytes of a .msg file's bytes; content left out adds a warning.
// Raises "not an Outlook message" for anything else, and the compound-file
// reader's error for a damaged one.
std::string msg_to_eml(std::string_view msg, std::vector<std::string>& warnings);

// The converter the legacy handler runs for ".msg".
void convert_msg(const std::filesystem::path& src, const std::filesystem::path& out,
                 std::vector<std::string>& warnings);

// Whether the text is taken as an SMTP address: one "@" between two
// non-empty parts without blanks or the characters / < > " ( ) , ; : = @,
// so directory-style Exchange addresses never are.
bool smtp_address(std::string_view address);

}  // namespace tw::legacy
