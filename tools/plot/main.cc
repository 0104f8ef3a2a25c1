// main.cc: vorlix-plot REPORT [--max-mse X] [-o FILE]. Reads a Vorlix report
// file and writes the SVG chart of its pruning table. Errors are one line on
// standard error and exit code 1; the output file is written whole or not at
// all, by the companion programs' rule for outputs (tools/output/).
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "tools/output/output_set.h"
#include "tools/output/program_end.h"
#include "tools/plot/chart.h"
#include "tools/plot/max_mse_check.h"
#include "tools/plot/report.h"

namespace {
namespace fs = std::filesystem;
using vorlix::plot::MaxMse;

// Control runs through PlotChart in a fixed order: arguments, report, check of the maximum MSE,
// rendering in memory, and only then the output. The helpers return false with a reason in an err
// string, which PlotChart passes to Fail for the message and exit code 1. A report that does not
// fit the maximum MSE only causes a warning, and the chart is still written.
constexpr const char* kUsage =
    "Usage: vorlix-plot REPORT [--max-mse X] [-o FILE]\n"
    "Draws the pruning table of a Vorlix report file (Vorlix.out) as an SVG line chart:\n"
    "the training MSE against the number of hidden units kept, the original MSE, the\n"
    "layer-removal rows and the required number of hidden units.\n"
    "\n"
    "  --max-mse X  also draw the largest acceptable MSE X (the answer given to vorlix);\n"
    "               the MSE axis ends at 3 times the larger of X and the original MSE;\n"
    "               a warning when the report's required number does not fit X\n"
    "               (also --max-mse=X)\n"
    "  -o FILE      write the chart to FILE, or to standard output when FILE is -;\n"
    "               without -o: REPORT with its extension replaced by .svg\n"
    "  --help       show this text and exit\n";

// After ParseArgs succeeds, report and output are both non-empty unless help is set; with help
// they may still be empty, so help must be tested first.
struct Options {
  std::string report;
  std::string output;
  std::optional<MaxMse> max_mse;
  bool help = false;
};

int Fail(const std::string& message) {
  std::cerr << "vorlix-plot: " << message << "\n";
  return 1;
}

bool ParseArgs(int argc, char** argv, Options* opt, std::string* err) {
  // Looking for help in a pass of its own lets it win over errors elsewhere on the line, and even
  // over its place as a value, as in "-o --help".
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      opt->help = true;
      return true;
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    std::optional<std::string_view> joined;  // the value of --max-mse=X
    if (a.starts_with("--max-mse=")) {
      joined = a.substr(a.find('=') + 1);
      a = "--max-mse";
    }
    if (a == "--max-mse" || a == "-o") {
      if (!joined && i + 1 == argc) {
        *err = std::string(a) + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, so "--max-mse -1" fails as a number,
      // not as an unknown option.
      std::string_view v = joined ? *joined : argv[++i];
      if (a == "-o") {
        opt->output = v;
        continue;
      }
      double x = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
      // from_chars stops at the first character it cannot use: "0.02x" yields 0.02 with end at the
      // x, so end must be compared too. It also accepts "inf" and "nan", and NaN would pass x <=
      // 0.
      if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(x) || x <= 0) {
        *err = "--max-mse needs a positive number, not '" + std::string(v) + "'";
        return false;
      }
      opt->max_mse = MaxMse{x, std::string(v)};
    } else if (a.size() > 1 && a[0] == '-') {
      *err = "unknown option '" + std::string(a) + "' (see --help)";
      return false;
    } else if (!opt->report.empty()) {
      *err = "more than one report file given";
      return false;
    } else {
      // A lone "-" also lands here and is taken as a file name.
      opt->report = a;
    }
  }
  if (opt->report.empty()) {
    *err = "no report file given (see --help)";
    return false;
  }
  // "runs/Vorlix.out" gives "runs/Vorlix.svg"; a report already ending in .svg gives its own name,
  // which PlotChart refuses through SameFile.
  if (opt->output.empty()) opt->output = fs::path(opt->report).replace_extension(".svg").string();
  return true;
}

// Weakly canonical paths let the output be compared before it exists, with links and dots in the
// existing part resolved. An error counts as different files.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  fs::path pa = fs::weakly_canonical(a, ec);
  if (ec) return false;
  fs::path pb = fs::weakly_canonical(b, ec);
  return !ec && pa == pb;
}

int PlotChart(int argc, char** argv) {
  Options opt;
  std::string err;
  if (!ParseArgs(argc, argv, &opt, &err)) return Fail(err);
  if (opt.help) {
    std::cout << kUsage;
    return 0;
  }
  vorlix::plot::Report report;
  if (!vorlix::plot::ReadReportFile(opt.report, &report, &err)) return Fail(err);
  if (opt.max_mse) {
    if (auto mismatch = vorlix::plot::RequiredNumberMismatch(report, *opt.max_mse))
      std::cerr << "vorlix-plot: warning: " << *mismatch << "\n";
  }
  std::string svg = vorlix::plot::RenderChart(report, opt.max_mse);
  if (opt.output != "-" && SameFile(opt.output, opt.report))
    return Fail("the chart would replace the report " + opt.report);
  vorlix::tool_output::OutputSet out;
  // A negative index means failure; the short-circuit tests below keep it from reaching Write, and
  // commit only after a successful Write.
  const int chart = out.Add(opt.output, &err);
  if (chart < 0 || !out.Write(chart, svg, &err) || !out.Commit(&err))
    return Fail("cannot write " + err);
  return 0;
}

}  // namespace

// A stop signal removes the temporary file (program_end.h); a failed
// allocation unwinds through the output set, which removes it.
int main(int argc, char** argv) {
  vorlix::tool_output::StartProgram("vorlix-plot");
  try {
    return PlotChart(argc, argv);
  } catch (const std::bad_alloc&) {
    return vorlix::tool_output::OutOfMemory();
  }
}
