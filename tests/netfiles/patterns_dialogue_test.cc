// patterns_dialogue_test.cc: the feature data dialogue of a run, byte for
// byte: the pattern count and its message, the pattern store's records, the
// pattern viewer, and the runs that have no patterns to work with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dialogue.h"
#include "records.h"
#include "run_vorlix.h"

namespace vorlix::testing {
namespace {

// 2 inputs, 3 hidden units, 1 output: records of 12 bytes, 13 weights file
// records (3*2 + 1*3 weights, 3 + 1 thresholds).
const std::string kNet = "3\r\n2 3 1\r\n1 2\r\n";

std::string WeightsOfRecords(int n) {
  std::string records;
  for (int i = 0; i < n; ++i) records += RealsRecord({0.5f});
  return UnformattedFile(records);
}
const std::string kGoodWeights = WeightsOfRecords(13);
const std::string kShortWeights = WeightsOfRecords(12);

const std::string kData = "1 2 3\r\n4 5 6\r\n7 8 9\r\n1.5 2.5 -3\r\n";
const std::string kStore = UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({4, 5, 6}) +
                                           RealsRecord({7, 8, 9}) + RealsRecord({1.5f, 2.5f, -3}));

// The console from the structure prompt to the pattern-count answer.
const Lines kToCount = {
    "Enter the network structure filename ;    ",
    "Network layer structure;          2           3           1",
    "Source layers for hidden and output layers",
    "          1           2",
    "Enter feature data filename ;    ",
    "Enter number of patterns to read (0 for all);    ",
};
const Lines kReportToData = {
    "  Network structure filename: " + Field("net.str"),
    " Network layer structure;          2           3           1",
    " Source layers for hidden and output layers",
    "           1           2",
    " Feature data filename: " + Field("data.txt"),
};

Lines CountShown(const std::string& nv) {
  return {"  ", " Number of patterns read is Nv = " + nv, "  "};
}
Lines CountReported(const std::string& nv) {
  return {"   ", "  Number of patterns read is Nv = " + nv, "   "};
}

const std::string kEnterRange = " Enter numbers of 1st and last patterns";
const std::string kRangePrompt = " to examine (0 0 to skip pattern viewing) ; ";
const Lines kNoViewing = {kEnterRange, kRangePrompt + "   "};
const std::string kWeightsPrompted = "Enter filename containing weights ;    ";
const std::string kShortWeightsEnd = ReadDiagnostic("6501", "short.wts", "end of file encountered");

// A viewer block: the dashes, the label, the inputs, the outputs.
Lines Block(const std::string& label, const Lines& pattern) {
  return Cat({{"--------------------------------", "Input #" + label}, pattern});
}
const Lines kPattern1 = {"       1.000000        2.000000", " Outputs        3.000000"};
const Lines kPattern2 = {"       4.000000        5.000000", " Outputs        6.000000"};
const Lines kPattern3 = {"       7.000000        8.000000", " Outputs        9.000000"};
const Lines kPattern4 = {"       1.500000        2.500000", " Outputs       -3.000000"};

// The store's bytes are pinned once in hex: 75, then 12, 1.0 2.0 3.0, 12.
TEST(PatternStoreTest, RecordBytes) {
  EXPECT_EQ(UnformattedFile(RealsRecord({1, 2, 3})),
            std::string("K\x0c\x00\x00\x80\x3f\x00\x00\x00\x40\x00\x00\x40\x40\x0c\x82", 16));
}

// Runs that store patterns and skip the viewer; a weights file one record
// short then ends the run, which leaves the store behind.
struct StoreCase {
  const char* name;
  std::string data;
  std::string count;  // the answer to the pattern-count prompt
  std::string nv;     // the count message's number as written, or "" for none
  std::string store;
  std::string notices = "";  // the lines on standard error before the weights diagnostic
};

// The notices of a copy that a value stopped and of a pattern spread over
// lines, on standard error.
std::string StopNotice(const std::string& where, const std::string& value,
                       const std::string& patterns) {
  return "Vorlix: data.txt " + where + ": \"" + value +
         "\" is not a number; the copy stopped after " + patterns + "\r\n";
}
std::string SpreadNotice(const std::string& pattern, const std::string& takes) {
  return "Vorlix: data.txt pattern " + pattern + " takes " + takes +
         "; does every line hold 3 values?\r\n";
}

TEST(PatternStoreTest, CountsAndDataLayouts) {
  const StoreCase cases[] = {
      {"count 0 takes all", kData, "0", "          4", kStore},
      {"count as in the file", kData, "4", "", kStore},
      {"a null count means all", kData, ",", "          4", kStore},
      {"smaller count", kData, "2", "",
       UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({4, 5, 6}))},
      {"larger count", kData, "9", "          4", kStore},
      {"count after an empty answer line", kData, "\n3", "",
       UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({4, 5, 6}) + RealsRecord({7, 8, 9}))},
      {"extra values at the ends of lines", "1 2 3 99\r\n4 5 6 98 97\r\n", "0", "          2",
       UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({4, 5, 6}))},
      {"patterns split over lines", "1 2\r\n3\r\n4\r\n5 6\r\n", "0", "          2",
       UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({4, 5, 6}))},
      {"a short line takes the rest from the next line", "1 2\r\n3 4 5\r\n6 7 8\r\n", "0",
       "          2", UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({6, 7, 8})),
       SpreadNotice("1", "2 values from line 1 and 1 from line 2, leaving 2")},
      {"only the first spread pattern is told", "1 2\r\n3 9\r\n4 5\r\n6 8\r\n", "0", "          2",
       UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({4, 5, 6})),
       SpreadNotice("1", "2 values from line 1 and 1 from line 2, leaving 1")},
      {"a spread over blank lines and three lines", "4 5 6\n1\n\n2\n3 7 7\n", "0", "          2",
       UnformattedFile(RealsRecord({4, 5, 6}) + RealsRecord({1, 2, 3})),
       SpreadNotice("2", "2 values from lines 2 to 4 and 1 from line 5, leaving 2")},
      {"left over: a repeat count's values, no null values, up to a slash",
       "1 2\r\n3 2*5 ,, 4* 7/ 8\r\n", "0", "          1", UnformattedFile(RealsRecord({1, 2, 3})),
       SpreadNotice("1", "2 values from line 1 and 1 from line 2, leaving 3")},
      {"null values keep the previous pattern's value", ",2 3\r\n4,,6\r\n", "0", "          2",
       UnformattedFile(RealsRecord({0, 2, 3}) + RealsRecord({4, 2, 6}))},
      {"blank lines, commas, exponents, LF only", "1,2,3\n\n\n4E0 .5e1 60e-1\n", "2", "",
       UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({4, 5, 6}))},
      {"last line without line end", "1 2 3\r\n4 5 6", "0", "          2",
       UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({4, 5, 6}))},
      {"a value that is not a number ends the copy", "1 2 3\r\n4 x 6\r\n7 8 9\r\n", "0",
       "          1", UnformattedFile(RealsRecord({1, 2, 3})),
       StopNotice("line 2, value 2", "x", "1 pattern")},
      {"a repeat count's values are values of the line", "1 2 3\r\n2*4 nan\r\n", "0", "          1",
       UnformattedFile(RealsRecord({1, 2, 3})), StopNotice("line 2, value 3", "nan", "1 pattern")},
      {"a value on the second line of a pattern", "1 2 3\r\n4 5 6\r\n7\r\n\r\n , 8e99\r\n", "0",
       "          2", UnformattedFile(RealsRecord({1, 2, 3}) + RealsRecord({4, 5, 6})),
       StopNotice("line 5, value 1", "8e99", "2 patterns")},
      {"a bad repeat count, shown whole", "1 2 3\r\n4 0*5\r\n", "0", "          1",
       UnformattedFile(RealsRecord({1, 2, 3})), StopNotice("line 2, value 2", "0*5", "1 pattern")},
      {"a quoted value over two lines", "1 2 3\r\n4 'a\r\n b' 6\r\n", "0", "          1",
       UnformattedFile(RealsRecord({1, 2, 3})),
       StopNotice("line 2, value 2", "'a? b'", "1 pattern")},
      {"bytes that are not printable", std::string("1 2 3\r\n4 5 \x01\xff\t6\r\n"), "0",
       "          1", UnformattedFile(RealsRecord({1, 2, 3})),
       StopNotice("line 2, value 3", "??", "1 pattern")},
      {"a long value is cut", "1 2 3\r\n4 5 6" + std::string(60, '7') + "x\r\n", "0", "          1",
       UnformattedFile(RealsRecord({1, 2, 3})),
       StopNotice("line 2, value 3", "6" + std::string(39, '7') + "...", "1 pattern")},
      {"a spread pattern, then a value that stops the copy", "1 2\r\n3 4\r\n5 nan\r\n", "0",
       "          1", UnformattedFile(RealsRecord({1, 2, 3})),
       SpreadNotice("1", "2 values from line 1 and 1 from line 2, leaving 1") +
           StopNotice("line 3, value 2", "nan", "1 pattern")},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunVorlix({{{"net.str", kNet},
                                    {"data.txt", c.data},
                                    {"short.wts", kShortWeights},
                                    {"junk1", "a store left by an earlier run"}},
                                   "net.str\ndata.txt\n" + c.count + "\n0 0\nshort.wts\n",
                                   {}});
    const Lines shown = c.nv.empty() ? Lines{} : CountShown(c.nv);
    const Lines reported = c.nv.empty() ? Lines{} : CountReported(c.nv);
    EXPECT_EQ(r.out, AbortedConsole(Cat({kToCount, shown, kNoViewing, {kWeightsPrompted}})));
    EXPECT_EQ(r.files.at("Vorlix.out"),
              ReportFile(Cat(
                  {kReportToData, reported, {"  Input weight filename: " + Field("short.wts")}})));
    EXPECT_EQ(r.files.at("junk1"), c.store);
    EXPECT_EQ(r.err, c.notices + kShortWeightsEnd);
    EXPECT_EQ(r.exit_code, 1);
  }
}

// A data file of many patterns, mostly plain lines, with every few hundred
// lines one that only the general reader takes; the expected values follow
// the reading rules written out here. Pattern p's values are (p mod 8001 -
// 4000) / 8 and the two after it, exact in both text and binary. The first
// pattern over two lines after the middle leaves a value over, and the
// notices name the lines counted here.
struct LargeData {
  std::string text;
  std::vector<float> values;  // three a pattern, as they are stored
  std::string notices;        // on standard error
};

LargeData MixedData(int patterns, int badPattern) {
  LargeData d;
  float previous[3] = {0, 0, 0};
  int64_t lines = 0;  // the LFs of the text so far
  bool spread = false;
  for (int p = 0; p < patterns; ++p) {
    float v[3];
    std::string t[3];
    for (int i = 0; i < 3; ++i) {
      v[i] = static_cast<float>((p + i) % 8001 - 4000) / 8;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v[i]));
      t[i] = buf;
    }
    std::string line = t[0] + " " + t[1] + " " + t[2];
    switch (p % 401 == 400 ? p / 401 % 8 : -1) {
      case 0:  // a null value keeps the pattern before's value
        line = "," + t[1] + " " + t[2];
        v[0] = previous[0];
        break;
      case 1:  // a repeat count
        line = "2*" + t[0] + " " + t[2];
        v[1] = v[0];
        break;
      case 2:  // the pattern over two lines
        line = t[0] + " " + t[1] + "\r\n" + t[2];
        if (!spread && p > patterns / 2 && p < badPattern) {
          spread = true;
          line += " 99";
          d.notices +=
              SpreadNotice(std::to_string(p + 1),
                           "2 values from line " + std::to_string(lines + 1) + " and 1 from line " +
                               std::to_string(lines + 2) + ", leaving 1");
        }
        break;
      case 3:  // a slash ends it
        line = t[0] + " " + t[1] + "/";
        v[2] = previous[2];
        break;
      case 4:  // blank lines before it
        line = "\r\n  \r\n" + line;
        break;
      case 5:  // an exponent and commas: still a plain line
        line = t[0] + "e0," + t[1] + " , " + t[2];
        break;
      case 6:  // junk after a CR, up to the LF
        line += "\rjunk";
        break;
      case 7: {  // all of a value's digits, with a D exponent: still a plain line
        char all[40];
        std::snprintf(all, sizeof all, "%+.20E", static_cast<double>(v[0]));
        *std::strchr(all, 'E') = 'D';
        line = all + (" " + t[1] + " " + t[2]);
        break;
      }
    }
    if (p == patterns / 2) line = std::string(3 << 19, ' ') + line;  // longer than a buffer
    if (p == badPattern) {
      line = t[0] + " x " + t[2];
      d.notices += StopNotice("line " + std::to_string(lines + 1) + ", value 2", "x",
                              std::to_string(p) + " patterns");
    }
    d.text += line + (p + 1 < patterns ? "\r\n" : "");
    lines += std::count(line.begin(), line.end(), '\n') + 1;
    if (p >= badPattern) continue;
    std::copy(v, v + 3, previous);
    d.values.insert(d.values.end(), v, v + 3);
  }
  return d;
}

std::string StoreOf(const std::vector<float>& values, std::size_t patterns) {
  std::string records;
  for (std::size_t p = 0; p < patterns; ++p) {
    records += RealsRecord({values[3 * p], values[3 * p + 1], values[3 * p + 2]});
  }
  return UnformattedFile(records);
}

// The store a large data file makes is the same at every thread count: all
// of the patterns up to the most that are read, fewer when fewer are asked
// for, and those before a value that is not a number.
TEST(PatternStoreTest, LargeMixedFileAtEveryThreadCount) {
  constexpr int kPatterns = 100004;  // more than the 100000 that are read at most
  const LargeData all = MixedData(kPatterns, kPatterns);
  const LargeData bad = MixedData(kPatterns, 90001);
  const struct {
    const char* name;
    const LargeData& data;
    std::string count;
    std::size_t stored;
  } cases[] = {
      {"all of them", all, "0", 100000},
      {"fewer asked for", all, "70001", 70001},
      {"a bad value ends the copy", bad, "0", 90001},
  };
  for (const auto& c : cases) {
    const std::string expected = StoreOf(c.data.values, c.stored);
    for (const char* threads : {"1", "2", "7"}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
      const RunResult r =
          RunVorlix({{{"net.str", kNet}, {"data.txt", c.data.text}, {"short.wts", kShortWeights}},
                     "net.str\ndata.txt\n" + c.count + "\n0 0\nshort.wts\n",
                     {},
                     {},
                     {},
                     0,
                     {{"VORLIX_THREADS", threads}}});
      EXPECT_TRUE(r.files.at("junk1") == expected);
      EXPECT_EQ(r.err, c.data.notices + kShortWeightsEnd);
      EXPECT_EQ(r.exit_code, 1);
    }
  }
}

// No pattern stored: after the count message the run stops.
TEST(PatternStoreTest, NoPatternsEndTheRun) {
  const struct {
    const char* name;
    std::string data;
    std::string count;
    std::string err;
  } cases[] = {
      {"empty file", "", "0", ""},
      {"first pattern unreadable", "1 x 3\r\n4 5 6\r\n", "0",
       StopNotice("line 1, value 2", "x", "0 patterns")},
      {"negative count", kData, "-3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunVorlix({{{"net.str", kNet}, {"data.txt", c.data}},
                                   "net.str\ndata.txt\n" + c.count + "\n0 0\n",
                                   {}});
    EXPECT_EQ(r.out,
              StoppedConsole(
                  Cat({kToCount, CountShown("          0"), {" No training patterns were read"}})));
    EXPECT_EQ(r.files.at("Vorlix.out"), ReportFile(Cat({kReportToData,
                                                        CountReported("          0"),
                                                        {"  No training patterns were read"}})));
    EXPECT_EQ(r.files.at("junk1"), "K\x82");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST(PatternStoreTest, CountAnswerThatIsNotAnInteger) {
  const struct {
    std::string answers;
    std::string err;
  } cases[] = {
      {"net.str\ndata.txt\n5.0\n", ReadDiagnostic("6101", "CON", "invalid integer value")},
      {"net.str\ndata.txt\n", kConsoleEnded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    const RunResult r = RunVorlix({{{"net.str", kNet}, {"data.txt", kData}}, c.answers, {}});
    Lines shown = kToCount;
    shown.back() = "Enter number of patterns to read (0 for all); ";
    EXPECT_EQ(r.out, AbortedConsole(shown));
    EXPECT_EQ(r.files.at("Vorlix.out"), ReportFile(kReportToData));
    EXPECT_EQ(r.files.at("junk1"), "K\x82");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, 1);
  }
}

// The viewer on the four patterns of kData (count 4: no count message).
struct ViewerCase {
  const char* name;
  std::string answers;  // the lines answering the viewer
  Lines shown;          // from the first viewer line to the weights prompt
};

TEST(PatternViewerTest, Ranges) {
  const Lines asked = {kEnterRange, kRangePrompt + "   "};
  const Lines failed = {kEnterRange, kRangePrompt};
  const ViewerCase cases[] = {
      {"3 4", "3 4",
       Cat({asked, Block("          3", kPattern3), Block("          4", kPattern4)})},
      {"0 5 shows nothing", "0 5", asked},
      {"a null first pattern is 0", ",5", asked},
      {"4 3 shows nothing", "4 3", asked},
      {"1 1", "1,1", Cat({asked, Block("          1", kPattern1)})},
      {"past the last pattern", "3 9",
       Cat({asked, Block("          3", kPattern3), Block("          4", kPattern4)})},
      {"first beyond the last pattern", "5 6", asked},
      {"negative first skips nothing", "-1 1",
       Cat({asked, Block("         -1", kPattern1), Block("          0", kPattern2),
            Block("          1", kPattern3)})},
      {"unreadable answers are asked again", "a b\n1" + std::string(129, ' ') + "1\n2 2",
       Cat({failed, failed, asked, Block("          2", kPattern2)})},
      {"values of a failed answer are kept", "3 x\n,4",
       Cat({failed, asked, Block("          3", kPattern3), Block("          4", kPattern4)})},
  };
  for (const ViewerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r =
        RunVorlix({{{"net.str", kNet}, {"data.txt", kData}, {"short.wts", kShortWeights}},
                   "net.str\ndata.txt\n4\n" + c.answers + "\nshort.wts\n",
                   {}});
    EXPECT_EQ(r.out, AbortedConsole(Cat({kToCount, c.shown, {kWeightsPrompted}})));
    EXPECT_EQ(r.files.at("Vorlix.out"),
              ReportFile(Cat({kReportToData, {"  Input weight filename: " + Field("short.wts")}})));
    EXPECT_EQ(r.files.at("junk1"), kStore);
    EXPECT_EQ(r.err, kShortWeightsEnd);
    EXPECT_EQ(r.exit_code, 1);
  }
}

// The end of the console input at the viewer prompt skips the viewer, even
// with values from a failed answer; a Ctrl-Z line is such an end, and the
// run goes on with the next line.
TEST(PatternViewerTest, EndOfInputSkipsTheViewer) {
  const Lines ended = {kEnterRange, kRangePrompt, "   "};
  {
    const RunResult r =
        RunVorlix({{{"net.str", kNet}, {"data.txt", kData}}, "net.str\ndata.txt\n4\n", {}});
    EXPECT_EQ(r.out,
              AbortedConsole(Cat({kToCount, ended, {"Enter filename containing weights ; "}})));
    EXPECT_EQ(r.files.at("Vorlix.out"), ReportFile(kReportToData));
    EXPECT_EQ(r.files.at("junk1"), kStore);
    EXPECT_EQ(r.err, kConsoleEnded);
    EXPECT_EQ(r.exit_code, 1);
  }
  {
    const RunResult r =
        RunVorlix({{{"net.str", kNet}, {"data.txt", kData}, {"short.wts", kShortWeights}},
                   "net.str\ndata.txt\n4\n-2 x\n\x1a\nshort.wts\n",
                   {}});
    EXPECT_EQ(r.out, AbortedConsole(
                         Cat({kToCount, {kEnterRange, kRangePrompt}, ended, {kWeightsPrompted}})));
    EXPECT_EQ(r.files.at("Vorlix.out"),
              ReportFile(Cat({kReportToData, {"  Input weight filename: " + Field("short.wts")}})));
    EXPECT_EQ(r.files.at("junk1"), kStore);
    EXPECT_EQ(r.err, kShortWeightsEnd);
    EXPECT_EQ(r.exit_code, 1);
  }
}

const Lines kClosingNotice = {
    "                     ",
    " For information concerning this program, contact",
    "   Vorlix maintainers",
    "   Neural network analysis tools",
    "   Report problems with the input files",
    "   and the console transcript attached",
    "   ",
    "               ",
    "               ",
};

// The whole dialogue of the three input files; the run then goes straight
// to the deletion of the store and the closing notice.
// The three input files read, the run goes on to the first operation; the
// input ends at its MaxMSE prompt. (Whole runs are the golden run tests.)
TEST(InputFilesDialogueTest, CompleteDialogueLeadsToTheFirstOperation) {
  const RunResult r =
      RunVorlix({{{"net.str", kNet}, {"data.txt", kData}, {"good.wts", kGoodWeights}},
                 "net.str\ndata.txt\n0\n0 0\ngood.wts\n",
                 {}});
  const std::string dialogue = CrLf(
      Cat({kBannerShown, kToCount, CountShown("          4"), kNoViewing, {kWeightsPrompted}}));
  EXPECT_EQ(r.out.substr(0, dialogue.size()), dialogue);
  const std::string heading = "   \r\n First Operation; Calculate performance of\r\n";
  EXPECT_EQ(r.out.substr(dialogue.size(), heading.size()), heading);
  const std::string report = ReportFile(Cat({kReportToData,
                                             CountReported("          4"),
                                             {"  Input weight filename: " + Field("good.wts"),
                                              "  First Operation; Calculate performance of"}}));
  EXPECT_EQ(r.files.at("Vorlix.out").substr(0, report.size()), report);
  EXPECT_EQ(r.files.at("junk1"), kStore);
  EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n");
  EXPECT_EQ(r.exit_code, 1);
}

// Names that do not open bring the data and weights prompts back without a
// message, each attempt with its report line; the files the run holds open
// (the pattern store, the report) are such names.
TEST(InputFilesDialogueTest, NamesThatDoNotOpenAreAskedAgain) {
  const RunResult r = RunVorlix(
      {{{"net.str", kNet}, {"data.txt", kData}, {"short.wts", kShortWeights}},
       "net.str\nnope.txt\njunk1\ndata.txt\n4\n0 0\nnope.wts\nnodir/x.wts\nJUNK1\nvorlix.out\n"
       "short.wts\n",
       {}});
  const std::string dataPrompted = "Enter feature data filename ;    ";
  EXPECT_EQ(r.out, AbortedConsole(Cat({{kToCount[0], kToCount[1], kToCount[2], kToCount[3],
                                        dataPrompted, dataPrompted, dataPrompted, kToCount[5]},
                                       kNoViewing,
                                       Lines(5, kWeightsPrompted)})));
  EXPECT_EQ(r.files.at("Vorlix.out"),
            ReportFile(Cat({{kReportToData[0], kReportToData[1], kReportToData[2], kReportToData[3],
                             " Feature data filename: " + Field("nope.txt"),
                             " Feature data filename: " + Field("junk1"),
                             " Feature data filename: " + Field("data.txt")},
                            {"  Input weight filename: " + Field("nope.wts"),
                             "  Input weight filename: " + Field("nodir/x.wts"),
                             "  Input weight filename: " + Field("JUNK1"),
                             "  Input weight filename: " + Field("vorlix.out"),
                             "  Input weight filename: " + Field("short.wts")}})));
  EXPECT_EQ(r.files.at("junk1"), kStore);
  EXPECT_EQ(r.err, kShortWeightsEnd);
  EXPECT_EQ(r.exit_code, 1);
}

// Blank answers to the data and weights prompts take the command-line
// arguments in turn; the structure prompt's blank answer never exists.
TEST(InputFilesDialogueTest, BlankAnswersTakeCommandLineArguments) {
  const RunResult r =
      RunVorlix({{{"net.str", kNet}, {"data.txt", kData}, {"short.wts", kShortWeights}},
                 "\nnet.str\n  \n4\n0 0\n\n",
                 {"data.txt", "short.wts"}});
  EXPECT_EQ(r.out, AbortedConsole(Cat({{"Enter the network structure filename ;    ", " Try again"},
                                       kToCount,
                                       kNoViewing,
                                       {kWeightsPrompted}})));
  EXPECT_EQ(r.files.at("Vorlix.out"),
            ReportFile({"  Network structure filename: " + Field(""),
                        "  Network structure filename: " + Field("net.str"),
                        " Network layer structure;          2           3           1",
                        " Source layers for hidden and output layers", "           1           2",
                        " Feature data filename: " + Field(""),
                        "  Input weight filename: " + Field("")}));
  EXPECT_EQ(r.files.at("junk1"), kStore);
  EXPECT_EQ(r.err, kShortWeightsEnd);
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace vorlix::testing
