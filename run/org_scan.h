// What a run learns of the folder's organisations before any file is read:
// the words of company names that look like given names ("Halvard Freight
// Ltd") and the brand labels of the web hosts and role mailboxes the texts
// name ("support@brightwater.co.uk"). Every handler of the run reads them
// through its engine, so a firm named after a person is told from a person.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/contract/file_stats.h"

namespace tw {

// What the run learned of the folder's organisations, in lower case: words
// of company names that look like given names, brand labels of web hosts,
// company phrases (quoted Cyrillic names and the short forms of companies
// written in full), brand phrases of a given name and a business noun (none
// when that learner failed), partner-firm pairs ("pryce & lindahl") with the
// rests of the names written after them, and the files that write a pair.
// Built once per run and never changed afterwards.
struct OrgVocabulary {
  std::set<std::u32string> org_words, brand_words, org_phrases;
  std::optional<std::set<std::u32string>> name_phrases;
  std::set<std::u32string> firm_pairs, firm_tails;
  std::vector<std::string> firm_files;  // relative paths, in scan order

  // The learned record: seven keys, each list sorted (firm_files in scan order).
  Json to_json() const;
  // The record read back; members missing or of the wrong shape are empty.
  static OrgVocabulary from_json(const Json& record);
};

// A file or folder name read as text: the extension dropped, the name split
// at "-", "_", "." and "+", each lower-case piece capitalised, the pieces
// joined by blanks ("halvard-freight_llc.pdf" -> "Halvard Freight Llc").
std::u32string slug_text(std::u32string_view name);
// How the run reads the cheap text of one file (text files, Office parts,
// the first pages of a PDF). The readers are formats the run does not link,
// so the program installs one before any run; until then every file gives
// the empty text. Read from file threads: install it before they start.
using ScanReader = std::function<std::u32string(const std::filesystem::path&)>;
void install_scan_reader(ScanReader reader);
// The installed reader's text of one file; empty for a file it cannot read.
std::u32string scan_text(const std::filesystem::path& path);

// The lower-case words of company names written after a given name (one to
// four capitalised words before a legal form or a business noun) that name
// no person.
std::set<std::u32string> org_words_of(const std::vector<std::u32string>& texts);
// The registrable label of every web host and role mailbox the texts name
// ("www.halvard.co.uk", "info@halvard.com" -> "halvard"); mail providers and
// labels shorter than three letters are none.
std::set<std::u32string> brand_words_of(const std::vector<std::u32string>& texts);

// The record learned from texts read as files' texts (no names, no files
// that write a pair): what a folder of these texts would teach.
OrgVocabulary learn_from_texts(const std::vector<std::u32string>& texts);
// The vocabulary of a source folder: the names of its folders and files
// (relative paths) and the scan text of each file but those in `pass_by`
// (each text learned from and let go before the next file is read)
// (files an earlier worker crashed or hung on while reading them here);
// `on_scan`, when set, hears each file's relative path before it is read.
OrgVocabulary learn_vocabulary(const std::filesystem::path& src, const std::vector<std::filesystem::path>& folders,
                               const std::vector<std::filesystem::path>& files,
                               const std::set<std::string>& pass_by = {},
                               const std::function<void(const std::string&)>& on_scan = {});

}  // namespace tw
