// report.cc: line-by-line reading of a report file. Free-form lines carry
// one extra leading blank, so texts are matched after trimming; the table
// rows are matched column by column.
#include "tools/plot/report.h"

#include <charconv>
#include <string_view>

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

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// An F14.7 field's text: a number, or asterisks for a value too wide.
bool ParseMse(std::string_view field, Mse* mse) {
  std::string_view t = Trim(field);
  if (t.empty()) return false;
  mse->text = std::string(t);
  // Asterisks alone count as success without a value; the empty field was refused above, as it
  // would pass this test too.
  if (t.find_first_not_of('*') == std::string_view::npos) {
    mse->value.reset();
    return true;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  mse->value = v;
  return true;
}

bool ParseCount(std::string_view field, int* n) {
  std::string_view t = Trim(field);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *n);
  return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

// A row record: blank, MSE in columns 2-15, blank, counts right-aligned in
// columns 17-20, 26-29 and 34-37, blanks between them.
bool ParseRow(std::string_view line, TableRow* row) {
  // Indexes are columns less one: column 17 is index 16. The length test comes first because the
  // fixed offsets after it rely on 37 characters.
  if (line.size() != 37 || line[0] != ' ' || line[15] != ' ' || Trim(line.substr(20, 5)) != "" ||
      Trim(line.substr(29, 4)) != "") {
    return false;
  }
  return ParseMse(line.substr(1, 14), &row->mse) && ParseCount(line.substr(16, 4), &row->nh1) &&
         ParseCount(line.substr(25, 4), &row->nh2) && ParseCount(line.substr(33, 4), &row->nh);
}

bool IsHeading(std::string_view line) { return Trim(line) == "MSE        Nh1      Nh2     Nh"; }

// Reads the rows that follow the heading at lines[i]; returns the index of
// the first line after the table.
size_t ReadTable(const std::vector<std::string_view>& lines, size_t i, Report* report) {
  // Set to 1 or 2 by a removal text and used up by the next row, so each such text marks one row.
  int pending_layer = 0;
  for (++i; i < lines.size(); ++i) {
    std::string_view t = Trim(lines[i]);
    TableRow row;
    if (t.empty()) continue;
    if (t == kFirstLayer || t == kSecondLayer) {
      pending_layer = t == kFirstLayer ? 1 : 2;
    } else if (ParseRow(lines[i], &row)) {
      bool after_layer_rows = !report->rows.empty() && report->rows.back().removed_layer != 0;
      // A row without a removal text after a layer-removal row isn't part of the table; stopping
      // here keeps cut rows first.
      if (pending_layer == 0 && after_layer_rows) break;
      row.removed_layer = pending_layer;
      pending_layer = 0;
      report->rows.push_back(row);
    } else {
      // The line stays unconsumed: its index is returned, so ParseReport still tests it against
      // the other texts.
      break;
    }
  }
  return i;
}

}  // namespace

bool ParseReport(const std::string& text, Report* report, std::string* err) {
  *report = Report();
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty() || Trim(lines[0]) != kBanner) {
    *err = "not a Vorlix report file";
    return false;
  }
  bool have_original = false;
  bool have_table = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::string_view t = Trim(line);
    if (StartsWith(t, kStructure)) {
      report->structure_file = std::string(Trim(t.substr(kStructure.size())));
    } else if (StartsWith(line, kOriginal)) {
      if (!ParseMse(line.substr(kOriginal.size()), &report->original)) {
        *err = "unreadable original MSE line";
        return false;
      }
      have_original = true;
    } else if (IsHeading(line) && !have_table) {
      have_table = true;
      i = ReadTable(lines, i, report) - 1;
    } else if (StartsWith(t, kRequired)) {
      int n = 0;
      if (!ParseCount(t.substr(kRequired.size()), &n)) {
        *err = "unreadable required number of hidden units";
        return false;
      }
      report->nreq = n;
    }
  }
  // The first missing part gives the reason; a table that opens with a layer-removal row is
  // reported as empty.
  if (!have_original) {
    *err = "no original MSE line";
  } else if (!have_table) {
    *err = "no pruning table";
  } else if (report->rows.empty() || report->rows.front().removed_layer != 0) {
    *err = "empty pruning table";
  } else {
    return true;
  }
  return false;
}

}  // namespace vorlix::plot
