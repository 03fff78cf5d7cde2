// The audit rows of a file and the CSV table of a run.
#include "run/audit_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/text.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

std::string quote_csv(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string cell_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Json standin_rows(const StandinTally& tally, const FileStats& stats, bool blocks_style) {
  // The written file's text is not read back here (no format readers are
  // built in yet): the rows are the tally itself, unless pictures were read
  // by text recognition, whose stand-ins cannot be counted this way.
  std::vector<std::tuple<std::string, std::u32string, Json>> rows;
  if (!stats.ocr)
    for (const auto& [etype, standin, count] : tally)
      rows.emplace_back(etype, standin, blocks_style ? Json("") : Json(count));
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
    return casefold(std::get<1>(a)) < casefold(std::get<1>(b));
  });
  Json out = Json::array();
  for (const auto& [etype, standin, count] : rows) out.push_back(Json::array({etype, to_utf8(standin), count}));
  if (stats.boxes && *stats.boxes != 0) out.push_back(Json::array({"COVERED", "[box]", *stats.boxes}));
  return out;
}

std::string csv_cell(const std::string& value) {
  // Only the first character decides: "=1+1" becomes "'=1+1", while "a=b" is left alone.
  if (!value.empty() && std::string("=+-@\t\r").find(value[0]) != std::string::npos) return "'" + value;
  return value;
}

std::optional<fs::path> write_report_csv(const Report& report, bool sandboxed) {
  std::vector<std::array<std::string, 4>> rows;
  for (const auto& f : report.files) {
    if (!f.extra.contains("standins") || !f.extra["standins"].is_array()) continue;
    for (const auto& row : f.extra["standins"])
      if (row.is_array() && row.size() >= 3) rows.push_back({f.dst, cell_text(row[0]), cell_text(row[1]), cell_text(row[2])});
  }
  // The count is compared as text and only breaks ties, so "10" sorts before "2".
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    auto ka = std::make_tuple(casefold(from_utf8(a[0])), a[1], a[2]);
    auto kb = std::make_tuple(casefold(from_utf8(b[0])), b[1], b[2]);
    return ka < kb;
  });
  // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding.
  std::string text = "\xEF\xBB\xBF";
  auto record = [&](const std::array<std::string, 4>& r) {
    for (size_t i = 0; i < 4; ++i) {
      if (i) text += ',';
      text += quote_csv(csv_cell(r[i]));
    }
    text += "\r\n";
  };
  record({"file", "type", "stand-in", "count"});
  for (const auto& r : rows) record(r);

  fs::path dst(report.dst_dir);
  std::vector<fs::path> places = {dst.parent_path()};
  if (sandboxed) places.push_back(dst);
  for (const auto& place : places) {
    for (int n = 1; n < 10000; ++n) {
      std::string name = REPORT_NAME;
      if (n > 1) {
        name += ' ';
        name += std::to_string(n);
      }
      name += ".csv";
      fs::path path = place / name;
      // O_EXCL makes the existence test and the creation one step. A taken name moves on to the
      // next number; another error gives up on this folder and tries the next place.
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) break;
      bool ok = write_all(fd, text);
      // close comes first in the expression so the descriptor is released even after a failed
      // write.
      ok = ::close(fd) == 0 && ok;
      if (ok) return path;
      ::unlink(path.c_str());
      break;
    }
  }
  return std::nullopt;
}

}  // namespace tw
