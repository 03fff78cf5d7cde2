// The text handler's entry: dispatch, bytes in and bytes out, the second
// reading of close calls and the file call.
#include "formats/text/entry.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/digest.h"
#include "core/text.h"
#include "formats/contract/refusals.h"
#include "formats/text/codecs.h"
#include "formats/text/calendar.h"
#include "formats/text/codepage.h"
#include "formats/text/markup.h"
#include "formats/text/csv.h"
#include "formats/text/decoding.h"
#include "formats/text/json.h"
#include "formats/text/plain.h"
#include "formats/text/tables.h"

namespace tw {
namespace {

template <size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view ext) {
  return std::find(set.begin(), set.end(), ext) != set.end();
}

}  // namespace

namespace detail {

std::u32string _redact_text_enc(std::u32string text, const Enc& enc, std::string_view kind,
                                const FieldEngine& engine, FileStats* stats, const FamilyDispatch& dispatch) {
  // Counted before the text goes to the family; noted after its own notes.
  size_t strays = _stray_count(text, enc);
  std::u32string out;
  if (enc.marks) {
    StrayCodecScope scope(enc.stray);
    out = dispatch(std::move(text), kind, engine, stats);
  } else {
    out = dispatch(std::move(text), kind, engine, stats);
  }
  _note_stray(strays, enc, stats);
  return out;
}

FieldEngine SpanRecorder::as_engine() {
  FieldEngine e;
  e.plan = [this](std::u32string_view text) {
    std::vector<Edit> edits = engine.plan ? engine.plan(text) : std::vector<Edit>{};
    for (Edit& ed : edits) {
      std::u32string original(text.substr(ed.start, ed.end - ed.start));
      found.emplace_back(original, ed.etype);
      ed.stand_in = original;  // nothing changes
    }
    return edits;
  };
  e.replace_value = [this](std::u32string_view value, std::string_view etype) {
    found.emplace_back(std::u32string(value), std::string(etype));
    return std::optional<std::u32string>(std::u32string(value));
  };
  return e;
}

std::u32string _second_reading(std::string_view raw, std::u32string_view text, std::u32string_view redacted,
                               const Enc& enc, std::string_view kind, const FieldEngine& engine, FileStats* stats,
                               const FamilyDispatch& dispatch) {
  std::u32string first(redacted);
  if (!enc.alt) return first;
  if (stats) {
    stats->notes.emplace_back("character set was a guess (old Windows/Mac text) \xE2\x80\x94 check the accented names");
    stats->extra["encoding_uncertain"] = {enc.codec, *enc.alt};
  }
  if (!_single_byte(enc.codec) || !_single_byte(*enc.alt) || !enc.bom.empty()) return first;
  auto other = decode_codec(raw, *enc.alt);
  if (!other) return first;
  SpanRecorder recorder{engine, {}};
  FileStats discarded;
  dispatch(std::move(*other), kind, recorder.as_engine(), &discarded);
  struct Kept {
    std::u32string form, value;
    std::string etype;
  };
  std::vector<Kept> kept;
  for (const auto& [value, etype] : recorder.found) {
    if (is_blank(value) || std::none_of(value.begin(), value.end(), [](char32_t c) { return is_letter(c) || is_decimal(c); }))
      continue;
    auto bytes = encode_codec(value, *enc.alt);
    if (!bytes) continue;
    auto form = decode_codec(*bytes, enc.codec);
    if (!form || is_ascii(*form)) continue;
    if (std::none_of(kept.begin(), kept.end(), [&](const Kept& k) { return k.form == *form; }))
      kept.push_back({*form, value, etype});
  }
  if (kept.empty()) return first;
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.form.size() > b.form.size(); });
  auto whole_word_at = [](std::u32string_view t, size_t p, size_t n) {
    return (p == 0 || !is_word_char(t[p - 1])) && (p + n >= t.size() || !is_word_char(t[p + n]));
  };
  std::u32string out = first;
  for (const Kept& k : kept) {
    bool present = false;
    for (size_t p = out.find(k.form); p != std::u32string::npos && !present; p = out.find(k.form, p + 1))
      present = whole_word_at(out, p, k.form.size());
    if (!present || !engine.replace_value) continue;
    auto stand_in = engine.replace_value(k.value, k.etype);
    if (!stand_in || *stand_in == k.value) continue;
    if (stats) stats->count(k.etype);
    std::u32string next;
    size_t at = 0;
    for (size_t p = out.find(k.form); p != std::u32string::npos; p = out.find(k.form, p + 1)) {
      if (p < at || !whole_word_at(out, p, k.form.size())) continue;
      next += out.substr(at, p - at);
      next += *stand_in;
      at = p + k.form.size();
    }
    next += out.substr(at);
    out = std::move(next);
  }
  return out;
}

}  // namespace detail

std::u32string redact_text(std::u32string text, std::string_view kind, const FieldEngine& engine,
                           FileStats* stats) {
  // Every family the text entry tells apart has its reader; a family without
  // one fails rather than be read as plain text, where its labelled values
  // would go unseen.
  std::string family = text_family(kind, text);
  if (family == "folded") return redact_folded(text, engine, stats);
  if (family == "html") return redact_html(text, engine, stats);
  if (family == "xml") return redact_xml(text, engine, stats);
  if (family == "csv") return redact_csv(std::move(text), engine, stats, lower_ascii(kind) == ".tsv" ? ".tsv" : ".csv");
  if (family == "json") return redact_json(std::move(text), engine, stats, lower_ascii(kind));
  if (family != "plain") throw Error(FAILED_TO_LOAD);
  return redact_plain(std::move(text), engine, stats, std::nullopt, plain_columns(engine));
}

namespace detail {

std::optional<std::string> _redact_owned_bytes(std::string raw, std::string_view ext, const FieldEngine& engine,
                                               FileStats* stats, const FamilyDispatch& dispatch) {
  std::string e = lower_ascii(ext);
  check_text(raw);
  if (in(EML_EXTS, e) || in(MBOX_EXTS, e)) throw Error(FAILED_TO_LOAD);
  bool markup = e == ".html" || e == ".htm" || e == ".xhtml" || e == ".xml";
  auto [text, enc] = decode_bytes(raw, std::nullopt, markup);
  check_text(raw, &text);
  Enc writing = _ascii_markup(raw, enc, e);
  // Without a second reading the bytes are needed only to tell an unchanged
  // result: their size and digest do that, and the bytes are let go before
  // the text is read.
  size_t raw_size = raw.size();
  Digest raw_digest{};
  if (!enc.alt) {
    raw_digest = digest_bytes(raw);
    std::string().swap(raw);
  }
  std::u32string out;
  {
    AsciiHtmlScope ascii(writing.codec == "ascii" && in(HTML_EXTS, e));
    // The text is kept only for a second reading; otherwise the family takes
    // it over.
    if (enc.alt)
      out = _redact_text_enc(text, enc, e, engine, stats, dispatch);
    else
      out = _redact_text_enc(std::move(text), enc, e, engine, stats, dispatch);
  }
  if (enc.alt) out = _second_reading(raw, text, out, enc, e, engine, stats, dispatch);
  // A reading is accepted only when its text writes back to the very same
  // bytes, so an unchanged text gives back the input bytes.
  std::string bytes = encode_text(out, writing, markup);
  std::u32string().swap(out);
  bool same = enc.alt ? bytes == raw : bytes.size() == raw_size && digest_bytes(bytes) == raw_digest;
  if (same) return std::nullopt;
  return bytes;
}

}  // namespace detail

std::string redact_text_bytes(std::string_view raw, std::string_view ext, const FieldEngine& engine,
                              FileStats* stats, const FamilyDispatch& dispatch) {
  auto out = detail::_redact_owned_bytes(std::string(raw), ext, engine, stats, dispatch);
  return out ? std::move(*out) : std::string(raw);
}

void redact_text_file(const std::filesystem::path& src, const std::filesystem::path& dst, const FieldEngine& engine,
                      FileStats& stats, const FamilyDispatch& dispatch) {
  std::string raw;
  {
    // Read at its known size: read through stream iterators the buffer
    // grows by doubling and briefly holds the file up to three times.
    std::ifstream in(src, std::ios::binary | std::ios::ate);
    if (!in) throw std::filesystem::filesystem_error("cannot read file", src, std::make_error_code(std::errc::io_error));
    std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) size = 0, in.clear();
    if (size > 0) {
      raw.resize(static_cast<size_t>(size));
      in.read(raw.data(), size);
      raw.resize(static_cast<size_t>(in.gcount()));
    }
    // A file that grew while it was read is read to its end.
    for (char buf[65536]; in && in.read(buf, sizeof buf), in.gcount() > 0;) raw.append(buf, static_cast<size_t>(in.gcount()));
    if (in.bad()) throw std::filesystem::filesystem_error("cannot read file", src, std::make_error_code(std::errc::io_error));
  }
  std::optional<std::string> out =
      detail::_redact_owned_bytes(std::move(raw), src.extension().string(), engine, &stats, dispatch);
  if (dst.has_parent_path()) std::filesystem::create_directories(dst.parent_path());
  if (!out) {
    std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  std::ofstream o(dst, std::ios::binary | std::ios::trunc);
  o.write(out->data(), static_cast<std::streamsize>(out->size()));
  o.close();
  if (!o) throw std::filesystem::filesystem_error("cannot write file", dst, std::make_error_code(std::errc::io_error));
}

FileStatus text_status(const FileStats& stats) {
  return stats.flag(FileFlag::encoding_uncertain) || stats.flag(FileFlag::unchecked_attachments) ? FileStatus::unsupported
                                                                                                 : FileStatus::ok;
}

std::string text_message(const FileStats& stats) {
  std::vector<std::string> seen;
  std::string out;
  for (const std::string& n : stats.notes) {
    if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
    seen.push_back(n);
    if (!out.empty()) out += "; ";
    out += n;
  }
  return out;
}

}  // namespace tw
