// engine_dialogue_test.cc: the engine called on its own, on a network and
// patterns held in memory, gives what the dialogue run of the same files
// gives: the original MSE, every table row, the required number of hidden
// units and the pruned network, bit for bit. The run is the real vorlix on
// a golden case. It prints its reals in 7 decimals and deletes its pattern
// store as it ends, so its values are taken where they are made: the
// test makes the dialogue's store from the same data file by the dialogue's
// own loading code (CopyPatterns) and makes the dialogue's engine calls on
// it, in-process and on one thread as the run. The report shows that those
// calls are the run's (their printed values are its lines, and their pruned
// network the bytes of its saved files, which the save's StructureFileText
// and WeightsFileBytes give again); the rows in memory then give the same
// bits as that store.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/engine.h"
#include "analysis_support.h"
#include "core/network.h"
#include "netfiles/pattern_copy.h"
#include "netfiles/structure_file.h"
#include "netfiles/weights_file.h"
#include "run_vorlix.h"
#include "same_bytes.h"
#include "scoped_threads.h"
#include "textio/channels.h"
#include "textio/format.h"

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using testing::AnalysisEnv;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A real of a text file as the program reads it: the nearest binary64,
// then rounded to binary32.
float TextReal(const std::string& text) {
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

// The blank- or comma-separated values of a line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line + ' ') {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  return fields;
}

// A golden case's input files (inputs.txt's shared files under their own
// names), its answers and its command line, as the golden runs take them.
testing::RunInput CaseInput(const std::string& name) {
  testing::RunInput in;
  const fs::path folder = testing::TestDataPath(name);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = entry.path().filename().string();
    const std::string bytes = testing::ReadFileBytes(entry.path().string());
    if (file == "answers.txt") {
      in.stdin_bytes = bytes;
    } else if (file == "args.txt") {
      in.args = Lines(bytes);
    } else if (file == "inputs.txt") {
      for (const std::string& path : Lines(bytes))
        in.files[fs::path(path).filename().string()] =
            testing::ReadFileBytes(testing::SourcePath(path));
    } else {
      in.files[file] = bytes;
    }
  }
  return in;
}

// The answers of a run that loads, analyses and saves without a pause:
// structure, data, pattern count (0: all), viewer, weights (blank: the
// first argument), MaxMSE, the two saved files.
struct Answers {
  std::string structure, data, weights, savedStructure, savedWeights;
  int32_t count = 0;
  float maxMse = 0.0f;
};

Answers ReadAnswers(const testing::RunInput& in) {
  const std::vector<std::string> a = Lines(in.stdin_bytes);
  Answers answers;
  answers.structure = a.at(0);
  answers.data = a.at(1);
  answers.count = std::stoi(a.at(2));
  answers.weights = a.at(4).empty() ? in.args.at(0) : a.at(4);
  answers.maxMse = TextReal(a.at(5));
  answers.savedStructure = a.at(6);
  answers.savedWeights = a.at(7);
  return answers;
}

// The structure file's layers and source layers, then the weights file's
// reals (one a record) in its order: the weights of each layer from each
// of its source layers, then every threshold; every Ls 1 afterwards.
void ReadNetwork(const std::string& structure, const std::string& weights, Network& net) {
  std::istringstream s(structure);
  s >> net.Nl;
  for (int k = 1; k <= net.Nl; ++k) s >> net.Nu(k);
  for (int k = 2; k <= net.Nl; ++k) s >> net.Ls(k);
  std::vector<float> reals;
  ASSERT_EQ(static_cast<unsigned char>(weights.at(0)), 0x4bu);
  for (std::size_t at = 1; static_cast<unsigned char>(weights.at(at)) != 0x82;) {
    ASSERT_EQ(weights.at(at), 4) << "a record of one real";
    float v;
    std::memcpy(&v, weights.data() + at + 1, 4);
    reals.push_back(v);
    at += 6;
  }
  std::size_t n = 0;
  for (int k = 2; k <= net.Nl; ++k)
    for (int j = net.Ls(k); j < k; ++j)
      for (int i = 1; i <= net.Nu(k); ++i)
        for (int l = 1; l <= net.Nu(j); ++l)
          (j == 1 ? net.Wi(k, i, l) : net.Wh(k, j, i, l)) = reals.at(n++);
  for (int k = 2; k <= net.Nl; ++k)
    for (int i = 1; i <= net.Nu(k); ++i) net.Th(k, i) = reals.at(n++);
  ASSERT_EQ(n, reals.size());
  for (int k = 2; k <= net.Nl; ++k) net.Ls(k) = 1;
}

// The data file's patterns, each read from the start of a line and on over
// the next lines until it has its nin + nout values: the first count of
// them (0: all).
testing::PatternRows ReadPatterns(const std::string& data, int nin, int nout, int32_t count) {
  testing::PatternRows rows;
  rows.nin = nin;
  rows.nout = nout;
  const std::vector<std::string> lines = Lines(data);
  for (std::size_t at = 0; at < lines.size() && (count == 0 || rows.count < count);) {
    std::vector<std::string> values;
    while (values.size() < static_cast<std::size_t>(nin + nout) && at < lines.size()) {
      const std::vector<std::string> fields = Fields(lines[at++]);
      values.insert(values.end(), fields.begin(), fields.end());
    }
    if (values.size() < static_cast<std::size_t>(nin + nout)) break;
    for (int v = 0; v < nin + nout; ++v)
      (v < nin ? rows.inputs : rows.targets).push_back(TextReal(values[v]));
    ++rows.count;
  }
  return rows;
}

// The pattern store that the dialogue's data step makes of the data file:
// the file open on the data channel, and the patterns copied into a new
// store by the dialogue's own copy, up to the count asked (0: the
// dialogue's 100000). Returns the number of patterns stored.
int32_t LoadStore(const AnalysisEnv& env, const std::string& name, const std::string& data, int nin,
                  int nout, int32_t count) {
  env.dir.Put(name, data);
  if (OpenFile(kDataChannel, env.dir / name, FileStatus::kOld, FileForm::kText,
               OnError::kReturnStatus) != 0 ||
      OpenFile(kStoreChannel, env.dir / "junk1", FileStatus::kUnknown, FileForm::kUnformatted,
               OnError::kReturnStatus) != 0) {
    ADD_FAILURE() << "the data file or the store does not open";
    return 0;
  }
  const int32_t stored = CopyPatterns(nin, nout, count == 0 ? 100000 : count);
  CloseFile(kDataChannel);
  RewindFile(kStoreChannel);
  return stored;
}

// What a whole analysis gives, from the five engine calls on its own copy
// of the network (the last call prunes it).
struct Analysis {
  std::unique_ptr<Network> net;
  float originalMse = 0.0f;
  std::vector<TableRow> rows;
  int32_t nreq = 0;
};

Analysis Analyse(const Network& loaded, const PatternSource& patterns, float maxMse) {
  Analysis analysis;
  analysis.net = std::make_unique<Network>(loaded);
  AnalysisHooks quiet;
  struct Rows : AnalysisHooks {
    explicit Rows(std::vector<TableRow>& told) : told(told) {}
    void RowMeasured(const TableRow& row) override { told.push_back(row); }
    std::vector<TableRow>& told;
  } hooks(analysis.rows);
  Network& net = *analysis.net;
  const auto stats = std::make_unique<UnitStats>();
  const auto fits = std::make_unique<UnitFits>();
  const auto sens = std::make_unique<OutputSensitivities>();
  const auto pruning = std::make_unique<Pruning>();
  EXPECT_TRUE(FirstPass(net, patterns, *stats, quiet).Completed());
  EXPECT_TRUE(FitUnits(net, patterns, *stats, *fits, quiet).Completed());
  EXPECT_TRUE(Sensitivities(net, *fits, *sens).Completed());
  EXPECT_TRUE(MeasureTable(net, patterns, *stats, *fits, maxMse, *pruning, hooks).Completed());
  EXPECT_TRUE(BuildPrunedNetwork(net, *stats, *fits, *pruning, quiet).Completed());
  analysis.originalMse = stats->OriginalMSE;
  analysis.nreq = pruning->Nreq;
  return analysis;
}

// The table rows in bits: each row's number, MSE, Nh1 and Nh2.
std::vector<uint32_t> RowBits(const std::vector<TableRow>& rows) {
  std::vector<uint32_t> bits;
  for (const TableRow& row : rows) {
    bits.push_back(static_cast<uint32_t>(row.row));
    bits.push_back(std::bit_cast<uint32_t>(row.mse));
    bits.push_back(static_cast<uint32_t>(row.nh1));
    bits.push_back(static_cast<uint32_t>(row.nh2));
  }
  return bits;
}

// A real as the dialogue prints it: the field F14.7 (textio/format.h),
// its blanks left off.
std::string Printed(float value) { return Fields(FormatFixed(value, 14, 7)).at(0); }

// A table row as the dialogue prints it: MSE, Nh1, Nh2 and Nh.
std::string PrintedRow(const TableRow& row) {
  return Printed(row.mse) + " " + std::to_string(row.nh1) + " " + std::to_string(row.nh2) + " " +
         std::to_string(row.nh1 + row.nh2);
}

// The report's table rows (those after the heading, up to Nreq's line),
// each as its fields joined by one blank.
std::vector<std::string> ReportRows(const std::string& report) {
  std::vector<std::string> rows;
  bool inTable = false;
  for (const std::string& line : Lines(report)) {
    if (line.find("Required number of hidden units") != std::string::npos) break;
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() == 4 && fields[0] == "MSE") inTable = true;
    if (!inTable || fields.size() != 4 || fields[0] == "MSE") continue;
    rows.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3]);
  }
  return rows;
}

// The number at the end of the report line that starts with prefix.
std::string ReportValue(const std::string& report, const std::string& prefix) {
  for (const std::string& line : Lines(report))
    if (line.find(prefix) != std::string::npos) return Fields(line).back();
  return "(no line)";
}

class EngineDialogueTest : public ::testing::TestWithParam<std::string> {};

TEST_P(EngineDialogueTest, RowsInMemoryGiveTheDialoguesTableAndPrunedNetwork) {
  testing::RunInput in = CaseInput(GetParam());
  in.env["VORLIX_THREADS"] = "1";
  const Answers answers = ReadAnswers(in);
  const testing::RunResult run = testing::RunVorlix(in);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string& report = run.files.at("Vorlix.out");

  AnalysisEnv env;
  const auto net = std::make_unique<Network>();
  ReadNetwork(in.files.at(answers.structure), in.files.at(answers.weights), *net);
  const testing::PatternRows rows =
      ReadPatterns(in.files.at(answers.data), net->Nin(), net->Nout(), answers.count);

  // The dialogue's calls on its store, on one thread as the run.
  const int32_t stored = LoadStore(env, answers.data, in.files.at(answers.data), net->Nin(),
                                   net->Nout(), answers.count);
  ASSERT_EQ(stored, rows.count);
  const Analysis dialogue = Analyse(*net, PatternSource::Store(stored), answers.maxMse);
  std::vector<std::string> printed;
  for (const TableRow& row : dialogue.rows) printed.push_back(PrintedRow(row));
  EXPECT_EQ(Printed(dialogue.originalMse),
            ReportValue(report, "Original sigmoid net training error"));
  EXPECT_EQ(printed, ReportRows(report));
  EXPECT_EQ(std::to_string(dialogue.nreq), ReportValue(report, "Required number of hidden units"));
  EXPECT_TRUE(
      testing::SameBytes(StructureFileText(*dialogue.net), run.files.at(answers.savedStructure)))
      << answers.savedStructure;
  EXPECT_TRUE(
      testing::SameBytes(WeightsFileBytes(*dialogue.net), run.files.at(answers.savedWeights)))
      << answers.savedWeights;

  // The engine on the rows in memory, on every CPU the test allows.
  Analysis fromRows;
  {
    testing::ScopedThreads threads(7);
    fromRows = Analyse(*net, rows.Source(), answers.maxMse);
  }
  EXPECT_EQ(std::bit_cast<uint32_t>(fromRows.originalMse),
            std::bit_cast<uint32_t>(dialogue.originalMse));
  EXPECT_EQ(RowBits(fromRows.rows), RowBits(dialogue.rows));
  EXPECT_EQ(fromRows.nreq, dialogue.nreq);
  // The save's bytes of the engine's pruned network (every weight and
  // threshold in its bits) are the files the dialogue saved.
  EXPECT_TRUE(
      testing::SameBytes(StructureFileText(*fromRows.net), run.files.at(answers.savedStructure)))
      << answers.savedStructure;
  EXPECT_TRUE(
      testing::SameBytes(WeightsFileBytes(*fromRows.net), run.files.at(answers.savedWeights)))
      << answers.savedWeights;
  EXPECT_EQ(env.console.out, "");
}

// A 4-layer network on 10 of 12 patterns written unevenly, and the shipped
// 3- and 4-layer networks with units folded in every hidden layer.
INSTANTIATE_TEST_SUITE_P(Cases, EngineDialogueTest,
                         ::testing::Values("small4", "diabetes_pruned", "diabetes2_pruned"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorlix
