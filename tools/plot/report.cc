// report.cc: line-by-line reading of a report file as it comes. Free-form
// lines carry one extra leading blank, so texts are matched after trimming;
// the table rows are matched column by column.
#include "tools/plot/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace vorlix::plot {
namespace {

// One forward pass turns the text into a Report: ParseReport demands the banner on the first line,
// then tests each later line against the known texts and skips those that match none. At the
// heading it hands over to ReadTable, which consumes the rows and returns where to resume. Lines
// are views into the caller's text, while what the Report keeps is copied. The original MSE and a
// table starting with a cut row are mandatory; after a failure the Report may be partly filled.
constexpr std::string_view kBanner = "Run of Trained Network Analysis Program";
constexpr std::string_view kStructure = "Network structure filename:";
// Compared with the untrimmed line, unlike the other texts, so the leading blank has to be there.
constexpr std::string_view kOriginal = " Original sigmoid net training error;  MSE  =";
constexpr std::string_view kFirstLayer = "Performance after removing first hidden layer";
constexpr std::string_view kSecondLayer = "Performance after removing second hidden layer";
constexpr std::string_view kRequired = "Required number of hidden units;";

// The size of the pieces a report file is read in.
constexpr std::size_t kReadPiece = 65536;

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

enum class Field { kRead, kUnreadable, kNotFinite };

// An F14.7 field's text: a number, or asterisks for a value too wide. A
// field that reads as NaN or infinity is no MSE vorlix writes.
Field ParseMse(std::string_view field, Mse* mse) {
  std::string_view t = Trim(field);
  if (t.empty()) return Field::kUnreadable;
  mse->text = std::string(t);
  if (t.find_first_not_of('*') == std::string_view::npos) {
    mse->value.reset();
    return Field::kRead;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return Field::kUnreadable;
  if (!std::isfinite(v)) return Field::kNotFinite;
  mse->value = v;
  return Field::kRead;
}

bool ParseCount(std::string_view field, int* n) {
  std::string_view t = Trim(field);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *n);
  return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

// A row record: blank, MSE in columns 2-15, blank, counts right-aligned in
// columns 17-20, 26-29 and 34-37, blanks between them.
Field ParseRow(std::string_view line, TableRow* row) {
  if (line.size() != 37 || line[0] != ' ' || line[15] != ' ' || Trim(line.substr(20, 5)) != "" ||
      Trim(line.substr(29, 4)) != "") {
    return Field::kUnreadable;
  }
  if (!ParseCount(line.substr(16, 4), &row->nh1) || !ParseCount(line.substr(25, 4), &row->nh2) ||
      !ParseCount(line.substr(33, 4), &row->nh)) {
    return Field::kUnreadable;
  }
  return ParseMse(line.substr(1, 14), &row->mse);
}

bool IsHeading(std::string_view line) { return Trim(line) == "MSE        Nh1      Nh2     Nh"; }

}  // namespace

bool ReportReader::Feed(std::string_view bytes) {
  while (err_.empty() && !bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    size_t room = kMaxKeptLine - line_.size();
    if (piece.size() > room) {
      line_.append(piece.substr(0, room));
      line_too_long_ = true;
      // A first line this long is no banner: no need to read to its end.
      if (line_number_ == 0) Refuse("not a Vorlix report file");
    } else {
      line_.append(piece);
    }
    if (end == std::string_view::npos) break;
    EndLine();
    bytes.remove_prefix(end + 1);
  }
  return err_.empty();
}

void ReportReader::EndLine() {
  ++line_number_;
  std::string_view line = line_;
  if (!line_too_long_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  TakeLine(line, line_too_long_);
  line_.clear();
  line_too_long_ = false;
}

void ReportReader::Refuse(std::string reason) {
  if (err_.empty()) err_ = std::move(reason);
}

void ReportReader::TakeLine(std::string_view line, bool too_long) {
  if (line_number_ == 1) {
    if (too_long || Trim(line) != kBanner) Refuse("not a Vorlix report file");
    return;
  }
  // The line that ends the table is read as any other line.
  if (table_ == Table::kIn && TakeTableLine(line, too_long)) return;
  std::string_view t = Trim(line);
  if (StartsWith(t, kStructure)) {
    if (too_long) {
      Refuse("line " + std::to_string(line_number_) + ": a structure filename longer than " +
             std::to_string(kMaxKeptLine) + " bytes");
    } else {
      report_.structure_file = std::string(Trim(t.substr(kStructure.size())));
    }
  } else if (StartsWith(line, kOriginal)) {
    Field f =
        too_long ? Field::kUnreadable : ParseMse(line.substr(kOriginal.size()), &report_.original);
    if (f == Field::kUnreadable) Refuse("unreadable original MSE line");
    if (f == Field::kNotFinite) {
      Refuse("line " + std::to_string(line_number_) + ": the original MSE \"" +
             report_.original.text + "\" is not a finite number");
    }
    have_original_ = true;
  } else if (IsHeading(line) && table_ == Table::kBefore) {
    table_ = Table::kIn;
  } else if (StartsWith(t, kRequired)) {
    int n = 0;
    if (too_long || !ParseCount(t.substr(kRequired.size()), &n)) {
      Refuse("unreadable required number of hidden units");
    } else {
      report_.nreq = n;
    }
  }
}

// One line inside the table: blank lines and layer-removal titles are
// passed, rows kept. Returns false, ending the table, for a line that is no
// row, and for a cut row after the layer-removal rows.
bool ReportReader::TakeTableLine(std::string_view line, bool too_long) {
  std::string_view t = Trim(line);
  if (!too_long && t.empty()) return true;
  if (!too_long && (t == kFirstLayer || t == kSecondLayer)) {
    pending_layer_ = t == kFirstLayer ? 1 : 2;
    return true;
  }
  bool after_layer_rows = !report_.rows.empty() && report_.rows.back().removed_layer != 0;
  TableRow row;
  Field f = too_long || (pending_layer_ == 0 && after_layer_rows) ? Field::kUnreadable
                                                                  : ParseRow(line, &row);
  if (f == Field::kUnreadable) {
    table_ = Table::kAfter;
    return false;
  }
  if (f == Field::kNotFinite) {
    Refuse("line " + std::to_string(line_number_) + ": the MSE \"" + row.mse.text +
           "\" is not a finite number");
    return true;
  }
  row.removed_layer = pending_layer_;
  pending_layer_ = 0;
  report_.rows.push_back(std::move(row));
  return true;
}

bool ReportReader::Finish(Report* report, std::string* err) {
  if (err_.empty() && (!line_.empty() || line_too_long_)) EndLine();
  if (err_.empty()) {
    if (line_number_ == 0) {
      err_ = "not a Vorlix report file";
    } else if (!have_original_) {
      err_ = "no original MSE line";
    } else if (table_ == Table::kBefore) {
      err_ = "no pruning table";
    } else if (report_.rows.empty() || report_.rows.front().removed_layer != 0) {
      err_ = "empty pruning table";
    }
  }
  if (!err_.empty()) {
    *err = err_;
    return false;
  }
  *report = std::move(report_);
  return true;
}

bool ParseReport(std::string_view text, Report* report, std::string* err) {
  ReportReader reader;
  reader.Feed(text);
  return reader.Finish(report, err);
}

bool ReadReportFile(const std::string& path, Report* report, std::string* err) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *err = "cannot read " + path + ": it is a folder";
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  ReportReader reader;
  std::vector<char> piece(kReadPiece);
  for (;;) {
    ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0 || !reader.Feed({piece.data(), static_cast<size_t>(n)})) break;
  }
  ::close(fd);
  if (reader.Finish(report, err)) return true;
  *err = path + ": " + *err;
  return false;
}

}  // namespace vorlix::plot
