// E-mail addresses and user names. The domain and the layout stay; the local
// part is rewritten word by word so that it agrees with its owner's name.
// An organisation's role mailbox ("info" at its own domain) names nobody and
// stays; the same word at a public mail service belongs to a person.
#include <algorithm>

#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

// Rewrites the local part of an address and puts the untouched pieces back around it: outer
// whitespace, a "mailto:" prefix, angle brackets and the domain. _t_email peels these off in that
// order of need and passes the local part to _mailbox, while a display name goes to _t_person.
// _t_username hands a complete address on to _t_email and treats other input as a bare local part.
// Both tables are in lower case and compared whole, so callers fold the text first.
constexpr std::u32string_view ROLE_LOCALS[] = {
    U"abuse", U"account", U"accounting", U"accounts", U"admin", U"administrator", U"alerts", U"ap", U"ap-team", U"ar",
    U"ar-team", U"billing", U"booking", U"bookings", U"bookkeeping", U"care", U"careers", U"claims", U"client",
    U"clients", U"compliance", U"contact", U"contactus", U"customercare", U"customerservice", U"deliveries",
    U"delivery", U"dispatch", U"do-not-reply", U"donotreply", U"enquiries", U"enquiry", U"feedback", U"finance",
    U"general", U"hello", U"help", U"helpdesk", U"hi", U"hr", U"info", U"inquiries", U"inquiry", U"invoice",
    U"invoices", U"it", U"jobs", U"legal", U"mail", U"marketing", U"media", U"news", U"newsletter", U"no-reply",
    U"noreply", U"notifications", U"office", U"operations", U"ops", U"order", U"orders", U"partner", U"partners",
    U"pay", U"payments", U"payroll", U"postmaster", U"press", U"privacy", U"procurement", U"purchasing", U"receipts",
    U"reception", U"recruiting", U"remittance", U"remittances", U"reservations", U"returns", U"sales", U"security",
    U"service", U"services", U"shop", U"statements", U"store", U"studio", U"supplier", U"suppliers", U"support",
    U"tax", U"taxes", U"team", U"vendor", U"vendors", U"warranty", U"webmaster"};

// Public mail services and consumer providers' mail (United States, United
// Kingdom, Germany): an address there is a person's whatever its local part.
constexpr std::u32string_view WEBMAIL[] = {
    U"gmail.com",     U"googlemail.com", U"yahoo.com",   U"yahoo.co.uk", U"yahoo.de",    U"hotmail.com",
    U"hotmail.co.uk", U"hotmail.de",     U"outlook.com", U"outlook.de",  U"live.com",    U"live.co.uk",
    U"msn.com",       U"aol.com",        U"icloud.com",  U"me.com",      U"mac.com",     U"proton.me",
    U"protonmail.com", U"gmx.de",        U"gmx.net",     U"web.de",      U"t-online.de", U"comcast.net",
    U"btinternet.com", U"sky.com",       U"mail.com"};

bool is_role(std::u32string_view folded) {
  return std::find(std::begin(ROLE_LOCALS), std::end(ROLE_LOCALS), folded) != std::end(ROLE_LOCALS);
}
bool is_webmail(std::u32string_view folded) {
  return std::find(std::begin(WEBMAIL), std::end(WEBMAIL), folded) != std::end(WEBMAIL);
}

// A display name followed by "<local@domain>".
const Regex& bracketed() {
  static const Regex rx(U"<([^\\s<>@]+@[^\\s<>]+)>");
  return rx;
}
const Regex& whole_address() {
  static const Regex rx(U"[^\\s@]+@[^\\s@]+\\.[A-Za-z]{2,}");
  return rx;
}

}  // namespace

// _local can give back the same word, perhaps in another case. That would leave the mailbox
// readable, so the comparison ignores case and _shape takes over.
std::u32string Pseudonymizer::_mailbox(const std::u32string& local) {
  std::u32string out = _local(local);
  return casefold(out) == casefold(local) ? _shape(local, tags::EMAIL_LOCAL) : out;
}

std::u32string Pseudonymizer::_t_email(const std::u32string& value) {
  const std::u32string_view v = trim(value);
  // v is a view into value, so the distance between the two pointers is the number of characters
  // trimmed in front.
  const size_t lead = static_cast<size_t>(v.data() - value.data());
  const std::u32string head = value.substr(0, lead), tail = value.substr(lead + v.size());
  Match m;
  if (bracketed().search(v, m)) {
    std::u32string name(v.substr(0, m.start()));
    bool letter = std::any_of(name.begin(), name.end(), [](char32_t c) { return is_letter(c); });
    if (letter && !is_blank(name)) name = _t_person(name);
    // The address inside the brackets contains no bracket or whitespace, so the inner call cannot
    // match this pattern again and the recursion ends after one step.
    return head + name + U"<" + _t_email(std::u32string(m.str(v, 1))) + U">" + std::u32string(v.substr(m.end())) +
           tail;
  }
  std::u32string rest(v), scheme;
  if (casefold(rest.substr(0, 7)) == U"mailto:") {
    scheme = rest.substr(0, 7);
    rest = rest.substr(7);
  }
  // The last "@" separates the domain; an earlier one counts as part of the local part.
  const size_t at = rest.rfind(U'@');
  if (at == std::u32string::npos) {
    const std::u32string folded = casefold(rest);
    std::u32string_view best;
    // Handles an address whose "@" was lost. The longest ending wins: "xyhotmail.com" also ends in
    // "mail.com" but is cut into "xy" and "hotmail.com". At least two characters must remain in
    // front, so "gmail.com" alone is not cut into "g" and "mail.com".
    for (auto d : WEBMAIL)
      if (d.size() > best.size() && folded.size() >= d.size() + 2 &&
          folded.compare(folded.size() - d.size(), d.size(), d) == 0)
        best = d;
    if (!best.empty()) {
      // Counted from the end, so the cut does not depend on the folded text being as long as rest.
      const size_t cut = rest.size() - best.size();
      return head + scheme + _mailbox(rest.substr(0, cut)) + rest.substr(cut) + tail;
    }
    // A handle with no domain still must not come back as written.
    return head + scheme + _mailbox(rest) + tail;
  }
  const std::u32string local = rest.substr(0, at), domain = rest.substr(at + 1);
  if (is_role(casefold(local)) && !is_webmail(casefold(domain))) return value;
  return head + scheme + _mailbox(local) + U"@" + domain + tail;
}

std::u32string Pseudonymizer::_t_username(const std::u32string& value) {
  const std::u32string_view v = trim(value);
  const size_t lead = static_cast<size_t>(v.data() - value.data());
  std::u32string head = value.substr(0, lead), tail = value.substr(lead + v.size());
  std::u32string rest(v);
  if (!rest.empty() && rest[0] == U'@') {
    head += U'@';
    rest = rest.substr(1);
  }
  // Sent through _t_email so that an address entered as a user name follows the same rules as one
  // entered as an e-mail, role mailboxes included.
  if (whole_address().full_match(rest)) return head + _t_email(rest) + tail;
  std::u32string out = _local(rest);
  if (casefold(out) == casefold(rest)) out = _shape(rest, tags::USERNAME_LOCAL);
  return head + out + tail;
}

}  // namespace tw
