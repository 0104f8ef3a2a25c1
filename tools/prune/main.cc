// main.cc: vorlix-prune, the pruning analysis of a trained network in one
// command: the table with validation MSE and sizes, a row chosen by a
// rule, and the chosen row's network written as ONNX or as the structure
// and weights files.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "parallel/pool.h"
#include "parallel/threads.h"
#include "textio/format.h"
#include "tools/onnx/data_file.h"
#include "tools/onnx/mlp.h"
#include "tools/onnx/model_reader.h"
#include "tools/onnx/model_writer.h"
#include "tools/onnx/net_files.h"
#include "tools/output/output_set.h"
#include "tools/output/program_end.h"
#include "tools/prune/analyse.h"
#include "tools/prune/model_names.h"
#include "tools/prune/row_choice.h"
#include "tools/prune/table_chart.h"
#include "tools/prune/table_json.h"

namespace vorlix::prune {
namespace {

using onnx_tool::Mlp;
using tool_output::OutputSet;
using tool_output::SameFile;

// Run prints this text as it stands. It is not derived from ValueOf or Parse, so a new option or a
// changed rule must be written here as well.
constexpr const char* kHelp =
    "vorlix-prune: prune the hidden units of a trained MLP.\n"
    "\n"
    "  vorlix-prune MODEL [--weights FILE.wts] --data FILE [--validation FILE]\n"
    "    [--max-mse X | --max-increase P | --keep N] [--by training|validation]\n"
    "    [-o OUT.onnx | -o OUT.str] [--json FILE|-] [--plot FILE.svg] [--accuracy]\n"
    "    [--threads N]\n"
    "\n"
    "MODEL is an ONNX model (a name ending in .onnx) of one or two sigmoid or\n"
    "tanh hidden layers and a linear output layer, or a structure file, which\n"
    "needs --weights. The data files hold one pattern a row, the inputs then\n"
    "the targets: .npy a 2-D array, .dat vorlix's feature data, any other\n"
    "name CSV text (comma, semicolon, tab or blank separated, an optional\n"
    "header line).\n"
    "\n"
    "It prints the original network's MSE and the pruning table: the MSE of\n"
    "the network with Nh hidden units kept (the others replaced by straight\n"
    "lines), with the validation MSE and the parameters of each row's model\n"
    "(and with --accuracy, the accuracies).\n"
    "\n"
    "  --max-mse X       choose the first row whose MSE is at most X\n"
    "  --max-increase P  the same with X the original's MSE times 1 + P/100\n"
    "                    (P as 10% or 10)\n"
    "  --keep N          choose the first row with at least N hidden units\n"
    "  --by validation   judge the validation MSE (needs --validation)\n"
    "  -o OUT.onnx       write the chosen row's network as an ONNX model\n"
    "  -o OUT.str        write it as OUT.str and OUT.wts, as vorlix saves it\n"
    "  --json FILE|-     write the table as JSON (- for standard output)\n"
    "  --plot FILE.svg   draw the table as vorlix-plot draws it\n"
    "  --accuracy        add the accuracy columns\n"
    "  --threads N       use at most N threads (all CPUs unless given)\n"
    "\n"
    "Options also take the form --opt=value. Files are written complete or not\n"
    "at all. A refusal or an error is one line on standard error, exit code 1.\n"
    "See vorlix-prune(1).\n";

// Returns the exit code, so that callers can write return Fail(...). The message is passed as an
// argument to %s, so a percent sign in a file name is not taken for a format.
int Fail(const std::string& message) {
  std::fprintf(stderr, "vorlix-prune: %s\n", message.c_str());
  return 1;
}

// The command line, as given.
struct Arguments {
  // Parse accepts any number of these. Run insists on exactly one, and can so name the second in
  // its message.
  std::vector<std::string> positional;
  // Unset means that the option was not given. Parse relies on this to find an option given twice,
  // so none of these may get a default here.
  std::optional<std::string> weights, data, validation, maxMse, maxIncrease, keep, by, output, json,
      plot, threads;
  bool accuracy = false;
};

// The options that take a value, and where it goes.
std::optional<std::string>* ValueOf(Arguments& a, const std::string& name) {
  // The pointer goes into the caller's Arguments, and Parse stores through it. --accuracy is not
  // in the list because it takes no value, so it gives nullptr like an unknown name.
  if (name == "--weights") return &a.weights;
  if (name == "--data") return &a.data;
  if (name == "--validation") return &a.validation;
  if (name == "--max-mse") return &a.maxMse;
  if (name == "--max-increase") return &a.maxIncrease;
  if (name == "--keep") return &a.keep;
  if (name == "--by") return &a.by;
  if (name == "-o") return &a.output;
  if (name == "--json") return &a.json;
  if (name == "--plot") return &a.plot;
  if (name == "--threads") return &a.threads;
  return nullptr;
}

// Checks only the form of the command line. Whether a value is a number, a usable name or fits the
// other options is left to Run.
bool Parse(int argc, char** argv, Arguments* a, std::string* problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone dash is too short to be an option and counts as positional. The dash of "--json -"
    // never gets here, because the option has already taken it as its value.
    if (arg == "--" || arg.size() < 2 || arg[0] != '-') {
      a->positional.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    const std::size_t equals = arg.find('=');
    // Only names with two dashes are split, and only at the first equals sign: --json=a=b gives
    // the value a=b, while -o=x stays whole and is refused as unknown.
    if (arg.starts_with("--") && equals != std::string::npos) {
      name = arg.substr(0, equals);
      inlineValue = arg.substr(equals + 1);
    }
    // --accuracy=yes fails this test, finds no entry in ValueOf and is refused, with the whole
    // argument in the message.
    if (name == "--accuracy" && !inlineValue) {
      a->accuracy = true;
      continue;
    }
    std::optional<std::string>* value = ValueOf(*a, name);
    if (value == nullptr) {
      *problem = "unknown option " + (name == "--accuracy" ? arg : name);
      return false;
    }
    if (value->has_value()) {
      *problem = name + " given twice";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 == argc) {
        *problem = name + " needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like, since a value may begin with a dash. In
      // "--keep --json" the count becomes "--json", which Run refuses later.
      inlineValue = argv[++i];
    }
    // Reached by both forms, so --data= and an empty separate argument get the same message.
    if (inlineValue->empty()) {
      *problem = name + " needs a value";
      return false;
    }
    *value = *inlineValue;
  }
  return true;
}

// A whole decimal number of the text, or none.
std::optional<double> Number(const std::string& text) {
  // strtod skips leading blanks by itself, so " 5" would pass without this test.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Text left over refuses "5x", and also "abc", where nothing is converted. The finite test
  // refuses "inf", "nan" and a value too large for a double, such as 1e999.
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A count of decimal digits, at most `most`, or none.
std::optional<int64_t> Count(const std::string& text, int64_t most) {
  // Eighteen digits give at most 10^18 - 1, which fits in 64 bits, so the loop below cannot
  // overflow. Leading zeros count towards the length.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "40" n goes from 0 to 4 and then to 4 * 10 + 0 = 40. A sign or a blank is refused as a
    // character that is not a digit.
    n = n * 10 + (c - '0');
  }
  if (n > most) return std::nullopt;
  return n;
}

// The patterns of a data file split into inputs and targets.
struct OwnedRows {
  std::vector<float> inputs, targets;
  // The view points into the two vectors, so this object must outlive it and must not change while
  // it is used.
  PatternRows View() const {
    return PatternRows{inputs.data(), targets.data(), static_cast<int64_t>(targets.size()) / nout};
  }
  // Starts at 1 so that View() of an object never filled gives a count of 0 and does not divide by
  // zero. Run takes such a view when no validation file is given.
  int64_t nout = 1;
};

bool ReadData(const std::string& path, int64_t nin, int64_t nout, OwnedRows* rows,
              std::string* err) {
  onnx_tool::PatternTable table;
  onnx_tool::DataRules rules;
  rules.byName = true;
  rules.maxPatterns = onnx_tool::kEngineMaxPatterns;
  if (!onnx_tool::ReadPatterns(path, nin + nout, rules, &table, err)) {
    // Recognizes the column-count message by its wording. If the reader's text changes, the added
    // explanation is silently lost, while the error itself still comes through.
    if (err->find("columns; the model needs") != std::string::npos)
      *err += " (" + std::to_string(nin) + " inputs + " + std::to_string(nout) + " outputs)";
    return false;
  }
  // Refused here, where the path is known; Analyse could only say that there are no patterns.
  if (table.rows == 0) {
    *err = path + " holds no patterns";
    return false;
  }
  rows->nout = nout;
  rows->inputs.reserve(static_cast<std::size_t>(table.rows * nin));
  rows->targets.reserve(static_cast<std::size_t>(table.rows * nout));
  for (int64_t r = 0; r < table.rows; ++r) {
    // Each row holds the inputs and then the targets. With 3 inputs and 2 outputs, row 2 starts at
    // value 10: values 10 to 12 are inputs, 13 and 14 targets.
    const float* row = &table.values[static_cast<std::size_t>(r * (nin + nout))];
    rows->inputs.insert(rows->inputs.end(), row, row + nin);
    rows->targets.insert(rows->targets.end(), row + nin, row + nin + nout);
  }
  return true;
}

std::string Fixed(float v) { return FormatFixed(v, 14, 7); }

std::string Padded(const std::string& text, std::size_t width) {
  // Text wider than the column is kept whole, so a very long number shifts its line but loses no
  // digit.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Integer(int64_t n, std::size_t width) { return Padded(std::to_string(n), width); }

std::string Share(const std::optional<float>& v) {
  // As wide as the number format below, so a missing accuracy keeps the columns in line.
  if (!v) return Padded("-", 10);
  char text[32];
  std::snprintf(text, sizeof text, "%10.4f", static_cast<double>(*v));
  return text;
}

// The dialogue's row (F14.7, I4, 5X, I4, 4X, I4), then the validation MSE,
// the parameters and the accuracies.
std::string RowLine(const TableRow& row, const PruneTable& table, bool accuracy) {
  std::string line = Fixed(row.mse) + " " + Integer(row.nh1, 4) + "     " + Integer(row.nh2, 4) +
                     "    " + Integer(row.nh, 4);
  // Asks the table and not the row, so each line has the columns that the heading announces; a row
  // without the value shows a dash.
  if (table.validationPatterns)
    line += "  " + (row.validationMse ? Fixed(*row.validationMse) : Padded("-", 14));
  line += "  " + Integer(row.parameters, 10);
  if (accuracy) {
    line += "  " + Share(row.accuracy);
    if (table.validationPatterns) line += "  " + Share(row.validationAccuracy);
  }
  return line;
}

void PrintTable(std::FILE* to, const PruneTable& table, const Mlp& net, bool accuracy) {
  std::fprintf(to, "Original sigmoid net training error;  MSE  = %s\n",
               Fixed(table.original.mse).c_str());
  std::string about = "Original network: layers " + onnx_tool::UnitCountsText(net) + ", " +
                      std::to_string(table.original.parameters) + " parameters, " +
                      std::to_string(table.patterns) + " patterns";
  if (table.original.validationMse)
    about += ", validation MSE " +
             Fixed(*table.original.validationMse)
                 .substr(Fixed(*table.original.validationMse).find_first_not_of(' '));
  if (accuracy) {
    // Share gives 10 characters, and an accuracy from 0 to 1 with four decimals takes 6 of them.
    // Dropping the first 4 turns "    0.9750" into "0.9750".
    about += ", accuracy " + Share(table.original.accuracy).substr(4);
    if (table.original.validationAccuracy)
      about += ", validation accuracy " + Share(table.original.validationAccuracy).substr(4);
  }
  std::fprintf(to, "%s\n\n", about.c_str());
  // These 36 characters match RowLine's 14 + 1 + 4 + 5 + 4 + 4 + 4. Each heading added below is
  // also as wide as its column with the two blanks before it, so a change of width must be made in
  // both places.
  std::string heading = "      MSE        Nh1      Nh2     Nh";
  if (table.validationPatterns) heading += "  Validation MSE";
  heading += "  Parameters";
  if (accuracy) {
    heading += "    Accuracy";
    if (table.validationPatterns) heading += "  Validation";
  }
  std::fprintf(to, "%s\n", heading.c_str());
  for (const TableRow& row : table.rows)
    std::fprintf(to, "%s\n", RowLine(row, table, accuracy).c_str());
  for (const LayerRemoval& removal : table.layerRemoval) {
    // The layer is counted among the hidden ones, from 1, and Analyse accepts two hidden layers at
    // most, so any other value is the second. The row read below exists, since Analyse's table has
    // a row even for no units kept.
    std::fprintf(to, "\nPerformance after removing %s hidden layer\n",
                 removal.layer == 1 ? "first" : "second");
    // As the dialogue shows it: with the kept units of the last row.
    const TableRow& last = table.rows.back();
    std::string line = Fixed(removal.mse) + " " + Integer(last.nh1, 4) + "     " +
                       Integer(last.nh2, 4) + "    " + Integer(last.nh, 4);
    if (removal.validationMse) line += "  " + Fixed(*removal.validationMse);
    std::fprintf(to, "%s\n", line.c_str());
  }
}

// Strips the blanks that Fixed puts in front, for numbers inside a sentence. Text of blanks only
// comes back unchanged.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? text : text.substr(first);
}

// The progress line on standard error, once the table has taken a second,
// when standard error is a terminal.
class Progress {
 public:
  // The clock starts at construction, so the object has to be made just before the analysis;
  // otherwise reading the files would count towards the second.
  Progress() : terminal_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}
  void Row(int32_t measured, int32_t rows) {
    if (!terminal_ || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    // The carriage return makes each message overwrite the one before. The count only grows, so no
    // tail of a longer line is left.
    std::fprintf(stderr, "\rvorlix-prune: %d of %d table rows measured", measured, rows);
    std::fflush(stderr);
    shown_ = true;
  }
  void End() {
    // Wipes the line so that the next message starts on a clean one, and must therefore run before
    // anything else goes to standard error. If no progress was shown it writes nothing, which
    // keeps control characters out of a redirected stream.
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  bool terminal_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

// Checks the whole command line first, then reads the files, runs the analysis, prints the table
// and writes the outputs last. A mistake in the options is thus found before any long work, and a
// failure on the way leaves no output put in place.
int Run(int argc, char** argv) {
  // Looked for before Parse, so help is shown even when the rest of the command line has mistakes.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  Arguments a;
  std::string err;
  if (!Parse(argc, argv, &a, &err)) return Fail(err);
  if (a.positional.empty()) return Fail("a model file is needed (vorlix-prune --help)");
  if (a.positional.size() > 1) return Fail("one model file, not " + a.positional[1] + " too");
  const std::string& model = a.positional[0];
  const bool onnx = model.ends_with(".onnx");
  if (onnx && a.weights) return Fail("--weights is for a structure file, not an ONNX model");
  if (!onnx && !a.weights) return Fail(model + ": a structure file needs --weights");
  if (!a.data) return Fail("--data is missing");

  // The choice.
  int rules = (a.maxMse ? 1 : 0) + (a.maxIncrease ? 1 : 0) + (a.keep ? 1 : 0);
  if (rules > 1) return Fail("--max-mse, --max-increase and --keep: one of them at most");
  std::optional<ChoiceRequest> request;
  if (rules == 1) {
    request.emplace();
    if (a.maxMse) {
      const std::optional<double> x = Number(*a.maxMse);
      if (!x) return Fail("--max-mse needs a number, not " + *a.maxMse);
      request->rule = Rule::kMaxMse;
      request->maxMse = static_cast<float>(*x);
    } else if (a.maxIncrease) {
      const std::optional<double> p = ParseIncrease(*a.maxIncrease);
      if (!p)
        return Fail("--max-increase needs a percentage of at least 0 (10% or 10), not " +
                    *a.maxIncrease);
      request->rule = Rule::kMaxIncrease;
      request->increase = *p;
    } else {
      // The bound of 1 << 20, which is 1048576, lets the count fit the 32-bit field below.
      const std::optional<int64_t> n = Count(*a.keep, 1 << 20);
      if (!n) return Fail("--keep needs a count of hidden units, not " + *a.keep);
      request->rule = Rule::kKeep;
      request->keep = static_cast<int32_t>(*n);
    }
  }
  JudgedOn by = JudgedOn::kTraining;
  if (a.by) {
    if (*a.by == "validation") {
      by = JudgedOn::kValidation;
    } else if (*a.by != "training") {
      return Fail("--by takes training or validation, not " + *a.by);
    }
    if (by == JudgedOn::kValidation && !a.validation)
      return Fail("--by validation needs --validation");
  }
  // Without a rule there is nothing to judge: --by is still checked above but has no effect.
  if (request) request->by = by;

  // The outputs, checked before the work.
  enum class Form { kNone, kOnnx, kFiles };
  Form form = Form::kNone;
  std::string filesName;
  if (a.output) {
    if (!request) return Fail("-o needs a row chosen (--max-mse, --max-increase or --keep)");
    if (a.output->ends_with(".onnx")) {
      form = Form::kOnnx;
    } else if (a.output->ends_with(".str")) {
      form = Form::kFiles;
      // Cuts off the 4 characters of ".str": "out/net.str" becomes "out/net", to which both
      // endings are added later. A bare ".str" or "out/.str" leaves no file name and is refused.
      filesName = a.output->substr(0, a.output->size() - 4);
      if (filesName.empty() || filesName.back() == '/')
        return Fail("-o " + *a.output +
                    ": no name for the files (-o net.str writes net.str and "
                    "net.wts)");
    } else {
      return Fail("-o " + *a.output + ": the name must end in .onnx or .str");
    }
  }
  if (a.json && a.plot && *a.json == "-" && *a.plot == "-")
    return Fail("--json and --plot cannot both write to standard output");
  // Only real files are listed. A dash means standard output, which cannot replace an input.
  std::vector<std::string> outputs;
  if (form == Form::kOnnx) outputs.push_back(*a.output);
  if (form == Form::kFiles) {
    outputs.push_back(filesName + ".str");
    outputs.push_back(filesName + ".wts");
  }
  if (a.json && *a.json != "-") outputs.push_back(*a.json);
  if (a.plot && *a.plot != "-") outputs.push_back(*a.plot);
  std::vector<std::string> inputs = {model, *a.data};
  if (a.weights) inputs.push_back(*a.weights);
  if (a.validation) inputs.push_back(*a.validation);
  // Compares each output with every input and with the outputs before it, so each pair is seen
  // once. This has to come before the work, because the outputs replace files at the end.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const std::string& input : inputs)
      if (SameFile(input, outputs[i]) || input == outputs[i])
        return Fail(outputs[i] + ": would replace the input " + input);
    for (std::size_t j = 0; j < i; ++j)
      if (outputs[i] == outputs[j] || SameFile(outputs[i], outputs[j]))
        return Fail(outputs[i] + ": named for two outputs");
  }
  int threads = AvailableCpus();
  if (a.threads) {
    const std::optional<int64_t> n = Count(*a.threads, kMaxThreads);
    // Count accepts "0", so the lower bound needs its own test.
    if (!n || *n < 1)
      return Fail("--threads needs a count of 1 to " + std::to_string(kMaxThreads) + ", not " +
                  *a.threads);
    threads = static_cast<int>(*n);
  }

  // The network and the patterns.
  Mlp net;
  AnalysisOptions options;
  if (onnx) {
    if (!onnx_tool::ReadModelFile(model, onnx_tool::kEngineMaxUnits, &net, &err))
      return Fail(model + ": " + err);
    // Keeps the model's own input and output names in the layout, from which the written ONNX
    // model takes them. For a structure file the layout's defaults stay.
    if (!ReadModelNames(model, &options.layout.input, &options.layout.output, &err))
      return Fail(err);
  } else if (!onnx_tool::ReadNetworkFiles(model, *a.weights, onnx_tool::kEngineMaxUnits, &net,
                                          &err)) {
    return Fail(err);
  }
  // Layers count from 1, so nu[1] is the input layer and nu[nl] the output layer. Both data files
  // are split by these widths.
  const int64_t nin = net.nu[1];
  const int64_t nout = net.nu[net.nl];
  OwnedRows training, validation;
  if (!ReadData(*a.data, nin, nout, &training, &err)) return Fail(err);
  if (a.validation && !ReadData(*a.validation, nin, nout, &validation, &err)) return Fail(err);

  SetThreadCount(threads);
  options.threads = threads;
  options.accuracy = a.accuracy;
  Progress progress;
  // Captures progress by reference, so progress must live until Analyse has returned.
  options.rowMeasured = [&progress](int32_t measured, int32_t rows) {
    progress.Row(measured, rows);
  };
  // Analyse takes a pointer for the validation patterns, so the view needs a name that lasts
  // through the call. Without --validation it is empty and nullptr is passed instead.
  const PatternRows validationRows = validation.View();
  Analysis analysis =
      Analyse(net, training.View(), a.validation ? &validationRows : nullptr, options);
  progress.End();
  if (analysis.Status() != AnalysisStatus::kDone) return Fail(analysis.Reason());
  // The engine's notices, one line each, as the dialogue shows them.
  for (const Notice& notice : analysis.Notices())
    std::fprintf(stderr, "vorlix-prune: %s\n", NoticeText(notice).c_str());
  // A copy, because Table() is read-only and the chosen row is entered below for the JSON and the
  // chart.
  PruneTable table = analysis.Table();

  std::optional<Choice> choice;
  if (request) {
    choice.emplace();
    if (!ChooseRow(table, *request, &*choice, &err)) return Fail(err);
    table.chosen = choice->chosen;
  }

  // The human table on standard output, or on standard error when the JSON
  // goes there.
  std::FILE* human = (a.json && *a.json == "-") || (a.plot && *a.plot == "-") ? stderr : stdout;
  PrintTable(human, table, net, a.accuracy);
  Mlp folded;
  if (choice) {
    const ChosenRow& chosen = choice->chosen;
    const TableRow& row = table.rows[static_cast<std::size_t>(chosen.row)];
    std::string line = "\nChosen row " + std::to_string(chosen.row) + ": Nh " +
                       std::to_string(row.nh) + " (Nh1 " + std::to_string(row.nh1) + ", Nh2 " +
                       std::to_string(row.nh2) + "), MSE " + Trimmed(Fixed(row.mse));
    if (row.validationMse) line += ", validation MSE " + Trimmed(Fixed(*row.validationMse));
    line += std::string(" (") + RuleName(chosen.rule);
    // The rules on the MSE show their limit and which MSE it was held against. Otherwise the rule
    // was --keep and its count is shown; request is set here, since a choice is made only from a
    // request.
    if (chosen.limit)
      line += std::string(" ") + Trimmed(Fixed(*chosen.limit)) + " on the " +
              (chosen.by == JudgedOn::kValidation ? "validation" : "training") + " MSE";
    else
      line += " " + std::to_string(request->keep);
    line += ")";
    std::fprintf(human, "%s\n", line.c_str());
    std::fprintf(human, "Parameters: %lld -> %lld\n",
                 static_cast<long long>(table.original.parameters),
                 static_cast<long long>(row.parameters));
    if (!choice->met)
      std::fprintf(human,
                   "warning: no row meets the limit; the last row (every unit kept) is chosen\n");
    if (row.parameters > table.original.parameters)
      std::fprintf(human,
                   "warning: the pruned network has more parameters than the original "
                   "(%lld -> %lld)\n",
                   static_cast<long long>(table.original.parameters),
                   static_cast<long long>(row.parameters));
    // Rebuilds the network only when it will be written. The printed line, the JSON and the chart
    // use the table alone.
    if (form != Form::kNone && !analysis.FoldedRow(chosen.row, &folded, &err)) return Fail(err);
  }

  // Every output staged, then put in place together.
  OutputSet out;
  std::vector<std::string> written;
  // Gives the output's index in the set, or a negative number with the reason in err, so each
  // caller must test it before using the index.
  const auto add = [&out, &err](const std::string& name) { return out.Add(name, &err); };
  if (form == Form::kOnnx) {
    onnx_tool::ModelLayout layout = options.layout;
    // Analyse counted the parameters with this setting too, so the printed number belongs to the
    // model written here.
    layout.omitZeroBlocks = true;
    std::string bytes;
    if (!onnx_tool::WriteModel(folded, layout, &bytes, &err)) return Fail(err);
    const int i = add(*a.output);
    if (i < 0 || !out.Write(i, bytes, &err)) return Fail(err);
    written.push_back(out.ShownName(i));
  } else if (form == Form::kFiles) {
    const int str = add(filesName + ".str");
    if (str < 0) return Fail(err);
    const int wts = add(filesName + ".wts");
    if (wts < 0) return Fail(err);
    if (!onnx_tool::WriteNetworkFiles(folded, out.StagingPath(str), out.StagingPath(wts), &err)) {
      // The writer knows only the temporary paths and may begin its message with one. Such a
      // beginning is replaced by the name the user gave.
      for (const int file : {str, wts}) {
        const std::string& staging = out.StagingPath(file);
        if (err.rfind(staging, 0) == 0) err.replace(0, staging.size(), out.ShownName(file));
      }
      return Fail(err);
    }
    written.push_back(out.ShownName(str));
    written.push_back(out.ShownName(wts));
  }
  if (a.json) {
    const int i = add(*a.json);
    // Standard output goes through the same set as the files; the dash is only left out of the
    // names listed as written.
    if (i < 0 || !out.Write(i, TableJson(table), &err)) return Fail(err);
    if (*a.json != "-") written.push_back(out.ShownName(i));
  }
  if (a.plot) {
    const int i = add(*a.plot);
    if (i < 0 || !out.Write(i, RenderTableChart(table, model), &err)) return Fail(err);
    if (*a.plot != "-") written.push_back(out.ShownName(i));
  }
  // The point at which the outputs take their places. Every failure above returns before it, and
  // the "Wrote" lines come after it, so they name only outputs that were committed.
  if (!out.Commit(&err)) return Fail(err);
  for (const std::string& name : written) std::fprintf(human, "Wrote %s\n", name.c_str());
  // Buffered text may fail to be written only when it is flushed, for example on a full disk, so
  // the exit code depends on the flush. Both streams are tested because the table may have gone to
  // standard error.
  return std::fflush(human) == 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vorlix::prune

// A stop signal removes the temporary files (program_end.h); a failed
// allocation unwinds through the output set, which removes them.
int main(int argc, char** argv) {
  vorlix::tool_output::StartProgram("vorlix-prune");
  // Its workers (up to --threads 256) allocate from one memory arena.
  vorlix::UseOneMemoryArena();
  try {
    return vorlix::prune::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return vorlix::tool_output::OutOfMemory();
  }
}
