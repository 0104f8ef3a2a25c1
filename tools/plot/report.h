// report.h: reads the parts of a Vorlix report file ("Vorlix.out") that the
// chart shows: the original MSE, the pruning table and the required units.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::plot {

/// An MSE as the report shows it: the field's text without blanks, and its
/// value, or no value when the field overflowed (14 asterisks).
struct Mse {
  std::string text;
  std::optional<double> value;
};

/// One row of the pruning table. removed_layer is 0 for a cut row, 1 or 2
/// for the row after "removing first/second hidden layer".
struct TableRow {
  Mse mse;
  int nh1 = 0;
  int nh2 = 0;
  int nh = 0;
  int removed_layer = 0;
};

struct Report {
  std::string structure_file;  // last " Network structure filename: " answer
  Mse original;                // " Original sigmoid net training error" line
  std::vector<TableRow> rows;  // cut rows first, then layer-removal rows
  std::optional<int> nreq;     // " Required number of hidden units; " line
};

/// The most of one line that the reader keeps. No line the chart reads is
/// longer: a structure filename that vorlix could open is shorter than the
/// system's path limit. Longer lines are passed over unread.
inline constexpr std::size_t kMaxKeptLine = 65536;

/// Reads a report as it comes, a piece at a time, keeping only what the
/// chart needs (the lines it reads and the table's rows) and one line of at
/// most kMaxKeptLine bytes: its memory does not grow with the rest of the
/// file.
class ReportReader {
 public:
  /// Takes the next bytes of the file, split anywhere. Returns false once
  /// the file is known not to make a chart; the rest need not be read.
  bool Feed(std::string_view bytes);
  /// After the last bytes: the report, or false with a short reason in
  /// *err ("not a Vorlix report file", "line 31: ...").
  bool Finish(Report* report, std::string* err);

 private:
  void EndLine();
  void TakeLine(std::string_view line, bool too_long);
  bool TakeTableLine(std::string_view line, bool too_long);
  void Refuse(std::string reason);

  Report report_;
  std::string line_;  // the current line's first bytes
  bool line_too_long_ = false;
  long long line_number_ = 0;  // of the current line, counted from 1
  bool have_original_ = false;
  enum class Table { kBefore, kIn, kAfter } table_ = Table::kBefore;
  int pending_layer_ = 0;  // the layer named by the last layer-removal title
  std::string err_;        // the reason, once refused
};

/// Parses a whole report text (CR LF or LF line ends).
bool ParseReport(std::string_view text, Report* report, std::string* err);

/// Reads the report file at path in pieces. On failure *err is the whole
/// message: "cannot read PATH: reason" or "PATH: reason".
bool ReadReportFile(const std::string& path, Report* report, std::string* err);

}  // namespace vorlix::plot
