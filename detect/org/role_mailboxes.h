// Shared department and function mailboxes (accounts@, buchhaltung@,
// vendor-payments@) belong to the organisation and stay as written; a
// mailbox that reads as a person's name does not. Also the free-mail test
// that keeps the big webmail services from counting as business hosts.
#pragma once

#include <string_view>

namespace tw {
class Regex;
}

namespace tw::detail {

// The local part names a shared department or function mailbox; `domain`,
// when given, serves the free-mail test.
bool role_mailbox(std::u32string_view local, std::u32string_view domain = {});
// A lower-case business-process, role or foreign department word.
bool function_word(std::u32string_view w);
// A free-mail host: tried on an at sign followed by a domain ("@gmail.com").
const Regex& FREEMAIL();
// The function-mailbox test on a lower-case local part ("vendorpayments", "invoices001").
bool _function_mailbox(std::u32string_view local);

}  // namespace tw::detail
