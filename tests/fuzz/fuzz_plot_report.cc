// fuzz_plot_report.cc: vorlix-plot's reading of a report file, on arbitrary
// bytes. A failed parse must say why; the bytes fed in small pieces must read
// as the whole does; a report that parses holds no NaN or infinity, and is
// written out again in the report's own layout (banner, original MSE line,
// table rows in their columns, layer-removal titles, required units) and
// must parse to the same contents.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/plot/report.h"

namespace vorlix::plot {
namespace {

// Reports beyond this size are passed over: the parser's logic shows in
// small inputs.
constexpr std::size_t kMaxInput = 8192;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "harness: %s\n", what);
  std::abort();
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Canonical(const Report& r) {
  std::string out = "  Run of Trained Network Analysis Program \r\n";
  out += "  Network structure filename: " + r.structure_file + "\r\n";
  out +=
      " Original sigmoid net training error;  MSE  = " + RightAligned(r.original.text, 14) + "\r\n";
  out += "       MSE        Nh1      Nh2     Nh\r\n";
  for (const TableRow& row : r.rows) {
    if (row.removed_layer == 1) out += "  Performance after removing first hidden layer\r\n";
    if (row.removed_layer == 2) out += "  Performance after removing second hidden layer\r\n";
    out += " " + RightAligned(row.mse.text, 14) + " " + RightAligned(std::to_string(row.nh1), 4) +
           "     " + RightAligned(std::to_string(row.nh2), 4) + "    " +
           RightAligned(std::to_string(row.nh), 4) + "\r\n";
  }
  if (r.nreq) out += "  Required number of hidden units; " + std::to_string(*r.nreq) + "\r\n";
  return out;
}

bool SameMse(const Mse& a, const Mse& b) { return a.text == b.text && a.value == b.value; }

bool Finite(const Mse& m) { return !m.value || std::isfinite(*m.value); }

// The reader fed the text in pieces of 1 to 8 bytes, the sizes taken in turn
// from the text's own bytes.
bool ParseInPieces(const std::string& text, Report* report, std::string* err) {
  ReportReader reader;
  for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
    std::size_t n = 1 + static_cast<unsigned char>(text[i % text.size()]) % 8;
    reader.Feed(std::string_view(text).substr(at, n));
    at += n;
  }
  return reader.Finish(report, err);
}

bool SameReport(const Report& a, const Report& b) {
  if (a.structure_file != b.structure_file || !SameMse(a.original, b.original) ||
      a.nreq != b.nreq || a.rows.size() != b.rows.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const TableRow& x = a.rows[i];
    const TableRow& y = b.rows[i];
    if (!SameMse(x.mse, y.mse) || x.nh1 != y.nh1 || x.nh2 != y.nh2 || x.nh != y.nh ||
        x.removed_layer != y.removed_layer) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace vorlix::plot

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorlix::plot;
  if (size > kMaxInput) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Report report;
  std::string err;
  bool parsed = ParseReport(text, &report, &err);
  Report pieces;
  std::string pieces_err;
  if (ParseInPieces(text, &pieces, &pieces_err) != parsed || pieces_err != err ||
      (parsed && !SameReport(report, pieces))) {
    Fail("the text fed in pieces reads differently");
  }
  if (!parsed) {
    if (err.empty()) Fail("a failed parse gave no reason");
    return 0;
  }
  if (!Finite(report.original)) Fail("a parsed original MSE is not finite");
  if (report.rows.empty() || report.rows.front().removed_layer != 0) {
    Fail("a parsed table does not start with a cut row");
  }
  for (const TableRow& row : report.rows) {
    if (row.mse.text.empty() || row.mse.text.size() > 14) Fail("a row's MSE field is not 14 wide");
    if (!Finite(row.mse)) Fail("a parsed row's MSE is not finite");
  }
  Report again;
  if (!ParseReport(Canonical(report), &again, &err)) Fail("the report written out again fails");
  if (!SameReport(report, again)) Fail("the report written out again reads differently");
  return 0;
}
