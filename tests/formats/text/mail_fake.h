// A scripted engine for the mail, calendar and contact tests: listed values
// are found wherever they occur and get their listed stand-ins; file names
// have each listed value inside them replaced; every replaced value is
// remembered as the run's engine remembers it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "formats/text/mail_headers.h"

namespace tw::testing_mail {

struct Pair {
  std::u32string value, stand_in;
  std::string etype = "PERSON";
};

struct FakeMail {
  std::vector<Pair> pairs;
  std::vector<std::pair<std::u32string, std::string>> remembered = {};
  int plans = 0;

  std::optional<std::u32string> stand_in(std::u32string_view v) const {
    for (const Pair& p : pairs)
      if (p.value == v) return p.stand_in;
    return std::nullopt;
  }
  MailEngine get() {
    MailEngine e;
    e.fields.plan = [this](std::u32string_view t) {
      ++plans;
      std::vector<Edit> out;
      for (const Pair& p : pairs)
        for (size_t at = t.find(p.value); at != std::u32string_view::npos; at = t.find(p.value, at + 1)) {
          bool overlap = std::any_of(out.begin(), out.end(), [&](const Edit& o) { return at < o.end && o.start < at + p.value.size(); });
          if (overlap) continue;
          out.push_back({at, at + p.value.size(), p.stand_in, p.etype});
          remembered.emplace_back(p.value, p.etype);
        }
      std::sort(out.begin(), out.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
      return out;
    };
    e.fields.replace_value = [this](std::u32string_view v, std::string_view) -> std::optional<std::u32string> {
      if (auto s = stand_in(v)) return s;
      return std::u32string(U"V") + std::u32string(v);
    };
    e.name_part = [this](std::u32string_view name, FileStats* stats) {
      // One pass over the name, so that a stand-in is never replaced again.
      std::u32string out;
      for (size_t at = 0; at < name.size();) {
        const Pair* hit = nullptr;
        for (const Pair& p : pairs)
          if (name.substr(at, p.value.size()) == p.value) {
            hit = &p;
            break;
          }
        if (!hit) {
          out.push_back(name[at++]);
          continue;
        }
        out += hit->stand_in;
        at += hit->value.size();
        if (stats) stats->count(hit->etype);
      }
      return out;
    };
    e.seen = [this] { return remembered; };
    return e;
  }
};

}  // namespace tw::testing_mail
