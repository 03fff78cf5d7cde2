// Files a PDF carries (attachments listed by name, files behind attachment
// pins, any file specification with an embedded stream): each redacted by
// the handler of its own type with the PDF's memory as its engine, and
// written back into the same stream object with its size and checksum. A
// file no handler reads, or whose handler fails or converts it, is left out:
// its stream is emptied in place and it is listed under its redacted name.
#pragma once

#include <string>
#include <vector>

#include "formats/contract/format_handler.h"
#include "formats/contract/inner_files.h"
#include "formats/pdf/document_strings.h"
#include "formats/pdf/mupdf.h"

namespace tw::pdf {

class FileMemory;

// The engine an attached file's handler gets: plans through the PDF's own
// memory (a name the pages gave away is found again with the same
// stand-in), everything else from the run's engine.
class KnownEngine : public HandlerEngine {
 public:
  KnownEngine(FileMemory& memory, HandlerEngine& engine) : memory_(memory), engine_(engine) {}
  std::vector<Replacement> plan(std::u32string_view text) override;
  std::vector<Span> spans(std::u32string_view text) override;
  std::u32string replace_value(std::u32string_view value, std::string_view etype) override {
    return engine_.replace_value(value, etype);
  }
  std::u32string pseudo_replace(std::u32string_view value, std::string_view etype) override {
    return engine_.pseudo_replace(value, etype);
  }
  std::set<std::u32string> file_persons() override { return engine_.file_persons(); }
  const Renames& file_renames() const override { return engine_.file_renames(); }
  std::vector<std::u32string> file_name_persons() override { return engine_.file_name_persons(); }
  std::vector<std::u32string> run_person_names() override { return engine_.run_person_names(); }
  void remember_person(const std::u32string& name) override { engine_.remember_person(name); }
  void remember(const std::u32string& value, const std::string& etype) override { engine_.remember(value, etype); }
  std::vector<std::pair<std::u32string, std::string>> values_seen() override { return engine_.values_seen(); }
  void forget(const std::u32string& value) override { engine_.forget(value); }
  std::u32string name_part(std::u32string_view name, bool is_file, FileStats* stats) override {
    return engine_.name_part(name, is_file, stats);
  }
  const std::set<std::u32string>& org_words() const override { return engine_.org_words(); }
  const std::set<std::u32string>& brand_words() const override { return engine_.brand_words(); }
  const RunOptionsView* options() const override { return engine_.options(); }
  void note_mapping(std::u32string_view original, std::u32string_view replacement, std::string_view etype) override {
    engine_.note_mapping(original, replacement, etype);
  }

 private:
  FileMemory& memory_;
  HandlerEngine& engine_;
};

// The extension an attached file's name gives ("report.DOCX" -> ".docx"):
// ASCII letters and digits only, else none.
std::string attachment_ext(std::u32string_view name);
// A name quoted for a warning: in single quotes (double quotes when it holds
// a single quote and no double quote), with backslashes, the quote and
// unprintable characters escaped.
std::string quoted_name(std::u32string_view name);

class Attachments {
 public:
  Attachments(Document& doc, FileMemory& memory, FileSets& sets, HandlerEngine& engine, InnerFiles* files,
              FileStats& stats, Warn warn)
      : doc_(doc), memory_(memory), sets_(sets), engine_(engine), files_(files), stats_(stats), warn_(std::move(warn)) {}

  // The named attachments (their tree's keys redacted and re-sorted), then
  // every other file specification with an embedded stream.
  void embedded_files(DocumentStrings& strings);
  // One file specification: its streams redacted, its names and
  // description too; each is handled once.
  void filespec(pdf_obj* spec);

  // Items left out of the copy and items to check, as the run lists them.
  Json left_out = Json::array();
  Json to_check = Json::array();

 private:
  // The attached file's new bytes, or none when it is left out.
  std::optional<std::string> redact_file(const std::u32string& name, const std::string& bytes);
  void carry_gaps(const std::string& name, const FileStats& inner);
  void leave_out(int xref, const std::string& name, const std::string& why);

  Document& doc_;
  FileMemory& memory_;
  FileSets& sets_;
  HandlerEngine& engine_;
  InnerFiles* files_;
  FileStats& stats_;
  Warn warn_;
};

// Writes an embedded file's new bytes into its stream with DL, Params/Size
// and Params/CheckSum (MD5) set for them.
void replace_file_stream(Document& doc, int xref, const std::string& bytes);

}  // namespace tw::pdf
