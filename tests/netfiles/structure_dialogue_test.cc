// structure_dialogue_test.cc: the structure file dialogue of a run, byte
// for byte: prompts, " Try again", silent retries, the echo on the console
// and in the report, the limits and the checks that end the run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dialogue.h"
#include "run_vorlix.h"

namespace vorlix::testing {
namespace {

// A structure of 2 inputs, 3 hidden units and 1 output, each layer fed by
// the one below, and its echo.
const std::string kNet = "3\r\n2 3 1\r\n1 2\r\n";
const Lines kNetShown = {
    "Network layer structure;          2           3           1",
    "Source layers for hidden and output layers",
    "          1           2",
};
const Lines kNetReported = {
    " Network layer structure;          2           3           1",
    " Source layers for hidden and output layers",
    "           1           2",
};

const std::string kPrompt = "Enter the network structure filename ; ";
// The prompt, then the line of three blanks on the same screen line.
const std::string kPrompted = kPrompt + "   ";

std::string NameLine(const std::string& name) {
  return "  Network structure filename: " + Field(name);
}

// How a case ends: the limit checks stop the run, or the structure passes
// and the console input ends at the feature data prompt.
enum class End { kRefused, kAtDataPrompt };

struct StructureCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::string answers;
  Lines shown;     // after the banner
  Lines reported;  // after the report's head
  End end;
  std::vector<std::string> args = {};
};

void Check(const StructureCase& c) {
  SCOPED_TRACE(c.name);
  const RunResult r = RunVorlix({c.files, c.answers, c.args});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.files.at("Vorlix.out"), ReportFile(c.reported));
  if (c.end == End::kRefused) {
    EXPECT_EQ(r.out, StoppedConsole(c.shown));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.files.count("junk1"), 0u);
  } else {
    EXPECT_EQ(r.out, AbortedConsole(Cat({c.shown, {"Enter feature data filename ; "}})));
    EXPECT_EQ(r.err, kConsoleEnded);
    // The empty pattern store, closed at the end of the run.
    EXPECT_EQ(r.files.at("junk1"), "K\x82");
  }
}

TEST(StructureDialogueTest, AcceptedStructures) {
  const StructureCase cases[] = {
      {"three lines", {{"net.str", kNet}}, "net.str\n",
       Cat({{kPrompted}, kNetShown}), Cat({{NameLine("net.str")}, kNetReported}), End::kAtDataPrompt},
      {"an extra value after the number of layers is ignored",
       {{"net.str", "3 7\r\n2 3 1\r\n1 2\r\n"}}, "net.str\n",
       Cat({{kPrompted}, kNetShown}), Cat({{NameLine("net.str")}, kNetReported}), End::kAtDataPrompt},
      {"unit counts over two lines, line ends without CR",
       {{"net.str", "3\n2\n3,1\n1,2 9\n"}}, "net.str\n",
       Cat({{kPrompted}, kNetShown}), Cat({{NameLine("net.str")}, kNetReported}), End::kAtDataPrompt},
      {"answer longer than 20 characters uses its first 20",
       {{"structure-file-1.str", kNet}}, "structure-file-1.strXYZ\n",
       Cat({{kPrompted}, kNetShown}), Cat({{NameLine("structure-file-1.str")}, kNetReported}),
       End::kAtDataPrompt},
      {"hidden layer without units",
       {{"net.str", "3\r\n2 0 1\r\n1 2\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          2           0           1",
        "Source layers for hidden and output layers",
        "          1           2"},
       {NameLine("net.str"),
        " Network layer structure;          2           0           1",
        " Source layers for hidden and output layers",
        "           1           2"},
       End::kAtDataPrompt},
      {"two layers", {{"net.str", "2\r\n2 1\r\n1\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          2           1",
        "Source layers for hidden and output layers",
        "          1"},
       {NameLine("net.str"),
        " Network layer structure;          2           1",
        " Source layers for hidden and output layers",
        "           1"},
       End::kAtDataPrompt},
      {"four layers of 40 units", {{"net.str", "4\r\n40 40 40 40\r\n1 1 2\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;         40          40          40          40",
        "Source layers for hidden and output layers",
        "          1           1           2"},
       {NameLine("net.str"),
        " Network layer structure;         40          40          40          40",
        " Source layers for hidden and output layers",
        "           1           1           2"},
       End::kAtDataPrompt},
  };
  for (const StructureCase& c : cases) Check(c);
}

TEST(StructureDialogueTest, AnswersThatAreAskedAgain) {
  const StructureCase cases[] = {
      {"missing file", {{"net.str", kNet}}, "nope.str\nnet.str\n",
       Cat({{kPrompted, " Try again", kPrompted}, kNetShown}),
       Cat({{NameLine("nope.str"), NameLine("net.str")}, kNetReported}), End::kAtDataPrompt},
      // A blank name never exists; the argument is left for later prompts.
      {"blank answer", {{"net.str", kNet}}, "\n   \nnet.str\n",
       Cat({{kPrompted, " Try again", kPrompted, " Try again", kPrompted}, kNetShown}),
       Cat({{NameLine(""), NameLine(""), NameLine("net.str")}, kNetReported}), End::kAtDataPrompt,
       {"net.str"}},
      {"file ends before the last source layer",
       {{"short.str", "3\r\n2 3 1\r\n"}, {"net.str", kNet}}, "short.str\nnet.str\n",
       Cat({{kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("short.str"), NameLine("net.str")}, kNetReported}), End::kAtDataPrompt},
      {"file ends before the unit counts", {{"one.str", "3\r\n"}, {"net.str", kNet}},
       "one.str\nnet.str\n", Cat({{kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("one.str"), NameLine("net.str")}, kNetReported}), End::kAtDataPrompt},
      {"number of layers not an integer", {{"bad.str", "3.0\r\n2 3 1\r\n1 2\r\n"}, {"net.str", kNet}},
       "bad.str\nnet.str\n", Cat({{kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("bad.str"), NameLine("net.str")}, kNetReported}), End::kAtDataPrompt},
      // The same name again reads the file from its start, so it fails the
      // same way: read on from the failure, its lines 3 to 5 would pass.
      {"failed read, same name again",
       {{"bad.str", "3\r\n2 3 x\r\n3\r\n4 4 4\r\n1 1\r\n"}, {"net.str", kNet}},
       "bad.str\nbad.str\nnet.str\n", Cat({{kPrompted, kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("bad.str"), NameLine("bad.str"), NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
  };
  for (const StructureCase& c : cases) Check(c);
}

TEST(StructureDialogueTest, StructuresThatEndTheRun) {
  const StructureCase cases[] = {
      // Five unit counts need a second record; the 5th source layer is kept aside too.
      {"five layers", {{"net.str", "5\r\n2 3 3 3 1\r\n1 2 3 4\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          2           3           3           3",
        "          1",
        "Source layers for hidden and output layers",
        "          1           2           3           4",
        " Number of layers cannot be > 4"},
       {NameLine("net.str"),
        " Network layer structure;          2           3           3           3",
        "           1",
        " Source layers for hidden and output layers",
        "           1           2           3           4"},
       End::kRefused},
      {"five layers with too many units: layers first",
       {{"net.str", "5\r\n50 3 3 3 1\r\n1 2 3 4\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;         50           3           3           3",
        "          1",
        "Source layers for hidden and output layers",
        "          1           2           3           4",
        " Number of layers cannot be > 4"},
       {NameLine("net.str"),
        " Network layer structure;         50           3           3           3",
        "           1",
        " Source layers for hidden and output layers",
        "           1           2           3           4"},
       End::kRefused},
      {"41 units: the first such layer is named", {{"net.str", "3\r\n8 41 42\r\n1 2\r\n"}},
       "net.str\n",
       {kPrompted,
        "Network layer structure;          8          41          42",
        "Source layers for hidden and output layers",
        "          1           2",
        " Number of units in layer          2 cannot be >           40"},
       {NameLine("net.str"),
        " Network layer structure;          8          41          42",
        " Source layers for hidden and output layers",
        "           1           2"},
       End::kRefused},
      {"unit limit before the lower checks", {{"net.str", "3\r\n0 41 1\r\n1 2\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          0          41           1",
        "Source layers for hidden and output layers",
        "          1           2",
        " Number of units in layer          2 cannot be >           40"},
       {NameLine("net.str"),
        " Network layer structure;          0          41           1",
        " Source layers for hidden and output layers",
        "           1           2"},
       End::kRefused},
      // No source layers: the read takes the empty third line; the echo
      // line without values is the leading blank alone.
      {"one layer", {{"net.str", "1\r\n2\r\n\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          2",
        "Source layers for hidden and output layers",
        "",
        " Number of layers cannot be < 2"},
       {NameLine("net.str"),
        " Network layer structure;          2",
        " Source layers for hidden and output layers",
        " "},
       End::kRefused},
      {"negative number of layers", {{"net.str", "-1\r\n\r\n\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;",
        "Source layers for hidden and output layers",
        "",
        " Number of layers cannot be < 2"},
       {NameLine("net.str"),
        " Network layer structure;",
        " Source layers for hidden and output layers",
        " "},
       End::kRefused},
      {"input layer without units", {{"net.str", "3\r\n0 3 1\r\n1 2\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          0           3           1",
        "Source layers for hidden and output layers",
        "          1           2",
        " Number of units in layer          1 cannot be <            1"},
       {NameLine("net.str"),
        " Network layer structure;          0           3           1",
        " Source layers for hidden and output layers",
        "           1           2"},
       End::kRefused},
      {"output layer without units", {{"net.str", "3\r\n2 3 0\r\n1 2\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          2           3           0",
        "Source layers for hidden and output layers",
        "          1           2",
        " Number of units in layer          3 cannot be <            1"},
       {NameLine("net.str"),
        " Network layer structure;          2           3           0",
        " Source layers for hidden and output layers",
        "           1           2"},
       End::kRefused},
      {"negative hidden layer, named before the output layer and the source layers",
       {{"net.str", "3\r\n2 -1 0\r\n0 2\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          2          -1           0",
        "Source layers for hidden and output layers",
        "          0           2",
        " Number of units in layer          2 cannot be <            0"},
       {NameLine("net.str"),
        " Network layer structure;          2          -1           0",
        " Source layers for hidden and output layers",
        "           0           2"},
       End::kRefused},
      {"source layer 0", {{"net.str", "3\r\n2 3 1\r\n0 2\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          2           3           1",
        "Source layers for hidden and output layers",
        "          0           2",
        " Source layer of layer          2 cannot be <            1"},
       {NameLine("net.str"),
        " Network layer structure;          2           3           1",
        " Source layers for hidden and output layers",
        "           0           2"},
       End::kRefused},
      {"source layer not below its layer", {{"net.str", "3\r\n2 3 1\r\n1 3\r\n"}}, "net.str\n",
       {kPrompted,
        "Network layer structure;          2           3           1",
        "Source layers for hidden and output layers",
        "          1           3",
        " Source layer of layer          3 cannot be >            2"},
       {NameLine("net.str"),
        " Network layer structure;          2           3           1",
        " Source layers for hidden and output layers",
        "           1           3"},
       End::kRefused},
      {"four layers, the last source layer too high", {{"net.str", "4\r\n2 3 3 1\r\n1 1 4\r\n"}},
       "net.str\n",
       {kPrompted,
        "Network layer structure;          2           3           3           1",
        "Source layers for hidden and output layers",
        "          1           1           4",
        " Source layer of layer          4 cannot be >            3"},
       {NameLine("net.str"),
        " Network layer structure;          2           3           3           1",
        " Source layers for hidden and output layers",
        "           1           1           4"},
       End::kRefused},
  };
  for (const StructureCase& c : cases) Check(c);
}

}  // namespace
}  // namespace vorlix::testing
