// structure_dialogue_test.cc: the structure file dialogue of a run, byte
// for byte: prompts, " Try again", silent retries, the echo on the console
// and in the report, the limits and the checks that end the run.
#include <gtest/gtest.h>

#include <algorithm>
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
// The console form of the echo. The text takes the place of a separator, so the first number fills
// 11 columns (ten blanks and the 2) and each later one 12. In the line without a text the first
// number also has 11 columns, because the console does not show the leading blank.
const Lines kNetShown = {
    "Network layer structure;          2           3           1",
    "Source layers for hidden and output layers",
    "          1           2",
};
// The same echo with the blank that starts each report record. Dropping the first character of
// each line here gives kNetShown, the relation that Shown applies to longer echoes; a change to
// one list needs the matching change in the other.
const Lines kNetReported = {
    " Network layer structure;          2           3           1",
    " Source layers for hidden and output layers",
    "           1           2",
};

// Ends in one blank, so with the three blanks added below a prompted line closes with four. Tests
// compare byte for byte, so these trailing blanks count.
const std::string kPrompt = "Enter the network structure filename ; ";
// The prompt, then the line of three blanks on the same screen line.
const std::string kPrompted = kPrompt + "   ";

// The report line for one answer at the prompt. The cases expect it for names that fail as well as
// for the one accepted, in the order the answers were given. The case with a 31-character name
// spells its line out instead of calling this.
std::string NameLine(const std::string& name) {
  return "  Network structure filename: " + Field(name);
}

// A number as a free-form line writes it after its first: 12 columns,
// right-justified.
std::string Column(const std::string& v) { return std::string(12 - v.size(), ' ') + v; }

// The records of a free-form line as the report holds them: the text (if
// any) followed by its first `onFirst` numbers, then 6 numbers to a record.
Lines Records(const std::string& text, const std::vector<std::string>& numbers,
              std::size_t onFirst) {
  // There is a first record even when there are no numbers. With a text it begins with the
  // report's leading blank; without one it starts empty, and the blanks of the first 12-column
  // number supply that blank.
  Lines records = {text.empty() ? "" : " " + text};
  for (std::size_t n = 0; n < numbers.size(); ++n) {
    // A new record starts at n = onFirst and at every sixth number after it. With onFirst 4 the
    // breaks come before n = 4, 10, 16 and so on, so the first record holds numbers 0 to 3.
    // Testing n >= onFirst first matters because the subtraction is unsigned and would wrap for a
    // smaller n.
    if (n >= onFirst && (n - onFirst) % 6 == 0) records.emplace_back();
    // Column pads to 12 by an unsigned subtraction, so a value passed in must have at most 12
    // characters.
    records.back() += Column(numbers[n]);
  }
  // After a text the first number has 11 columns (no separator blank);
  // without one, its 12 include the leading blank.
  if (!text.empty() && !numbers.empty()) records[0].erase(text.size() + 1, 1);
  // Reached with neither text nor numbers. The record is then the leading blank alone, as the one
  // layer case writes it by hand, and Shown can still drop one character from it.
  if (records[0].empty()) records[0] = " ";
  return records;
}

// The echo of a structure file, as the report holds it.
Lines Echo(const std::vector<std::string>& units, const std::vector<std::string>& sources) {
  // After the text there is room for 4 unit counts in the first record, while the source layers
  // have no text before them and start with a full 6. The heading between them is fixed and
  // already carries its leading blank. Five unit counts therefore give two records: four numbers,
  // then one.
  return Cat({Records("Network layer structure;", units, 4),
              {" Source layers for hidden and output layers"},
              Records("", sources, 6)});
}
// Turns report records into console lines, so a long echo is built once and serves both
// expectations.
Lines Shown(const Lines& records) {
  Lines shown;
  // Every record must have at least one character, since substr(1) throws on an empty string. A
  // record of one blank becomes an empty console line.
  for (const std::string& r : records) shown.push_back(r.substr(1));
  return shown;
}

// How a case ends: the limit checks stop the run, or the structure passes
// and the console input ends at the feature data prompt.
enum class End { kRefused, kAtDataPrompt };

// One complete run of the program: the files it finds, what is typed, and what both outputs must
// hold. The fields are filled by position, so a new one belongs at the end, with a default, if the
// existing cases are to stay as they are.
struct StructureCase {
  const char* name;
  std::map<std::string, std::string> files;
  // One answer to a line; an empty line counts as an answer. Cases that pass the structure leave
  // nothing after its name, which is what makes the input end at the feature data prompt.
  std::string answers;
  // For a refused structure this includes the closing message, such as " Number of layers cannot
  // be > 4". That message is expected on the console and not in the reported lines.
  Lines shown;     // after the banner
  Lines reported;  // after the report's head
  End end;
  // Command line arguments. The default lets a case leave them out; the blank answer case passes
  // one to show that an empty answer does not fetch it.
  std::vector<std::string> args = {};
};

// Runs one case and compares the console, the error output, the report and the junk1 file. The
// exit code is 1 for both ends, because an accepted structure still runs out of input, so the code
// alone cannot tell a refusal from an acceptance; the two branches below do that.
void Check(const StructureCase& c) {
  SCOPED_TRACE(c.name);
  const RunResult r = RunVorlix({c.files, c.answers, c.args});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.files.at("Vorlix.out"), ReportFile(c.reported));
  if (c.end == End::kRefused) {
    EXPECT_EQ(r.out, StoppedConsole(c.shown));
    EXPECT_EQ(r.err, "");
    // A refusal must come before the pattern store is created, so the file must be absent here,
    // not merely empty.
    EXPECT_EQ(r.files.count("junk1"), 0u);
  } else {
    EXPECT_EQ(r.out, AbortedConsole(Cat({c.shown, {"Enter feature data filename ; "}})));
    EXPECT_EQ(r.err, kConsoleEnded);
    // The empty pattern store, closed at the end of the run.
    EXPECT_EQ(r.files.at("junk1"), "K\x82");
  }
}

// Covers the free-form reading rules and the edges of what is allowed. Each of the three reads
// starts on a new line and drops what is left of its last one. In "3\n2\n3,1\n1,2 9\n" the first
// read takes 3, the second takes 2 and goes on to the next line for 3 and 1, and the third takes 1
// and 2 and leaves the 9.
TEST(StructureDialogueTest, AcceptedStructures) {
  // The long name case has a decoy whose name is the first 20 characters of the answer. It holds a
  // different structure, so a shortened name would show up in the echo. The last case sits exactly
  // on both upper limits, 4 layers and 40 units, and a hidden layer may have 0 units.
  const StructureCase cases[] = {
      {"three lines",
       {{"net.str", kNet}},
       "net.str\n",
       Cat({{kPrompted}, kNetShown}),
       Cat({{NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
      {"an extra value after the number of layers is ignored",
       {{"net.str", "3 7\r\n2 3 1\r\n1 2\r\n"}},
       "net.str\n",
       Cat({{kPrompted}, kNetShown}),
       Cat({{NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
      {"unit counts over two lines, line ends without CR",
       {{"net.str", "3\n2\n3,1\n1,2 9\n"}},
       "net.str\n",
       Cat({{kPrompted}, kNetShown}),
       Cat({{NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
      {"answer longer than 20 characters is used whole",
       {{"structure-file-1.str", "2\r\n9 9\r\n1\r\n"}, {"structure-file-1.strXYZ", kNet}},
       "structure-file-1.strXYZ\n",
       Cat({{kPrompted}, kNetShown}),
       Cat({{NameLine("structure-file-1.strXYZ")}, kNetReported}),
       End::kAtDataPrompt},
      {"answer of more than 30 characters, trailing blanks dropped",
       {{"structures/of-the-study/net.str", kNet}},
       "structures/of-the-study/net.str   \n",
       Cat({{kPrompted}, kNetShown}),
       Cat({{"  Network structure filename: structures/of-the-study/net.str"}, kNetReported}),
       End::kAtDataPrompt},
      {"hidden layer without units",
       {{"net.str", "3\r\n2 0 1\r\n1 2\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          2           0           1",
        "Source layers for hidden and output layers", "          1           2"},
       {NameLine("net.str"), " Network layer structure;          2           0           1",
        " Source layers for hidden and output layers", "           1           2"},
       End::kAtDataPrompt},
      {"two layers",
       {{"net.str", "2\r\n2 1\r\n1\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          2           1",
        "Source layers for hidden and output layers", "          1"},
       {NameLine("net.str"), " Network layer structure;          2           1",
        " Source layers for hidden and output layers", "           1"},
       End::kAtDataPrompt},
      {"four layers of 40 units",
       {{"net.str", "4\r\n40 40 40 40\r\n1 1 2\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;         40          40          40          40",
        "Source layers for hidden and output layers", "          1           1           2"},
       {NameLine("net.str"),
        " Network layer structure;         40          40          40          40",
        " Source layers for hidden and output layers", "           1           1           2"},
       End::kAtDataPrompt},
  };
  // Check compares with EXPECT, so a mismatch in one case does not keep the later ones from
  // running; the case name in the trace tells which one differed.
  for (const StructureCase& c : cases) Check(c);
}

// Two kinds of retry are kept apart. A name without a file brings " Try again" before the next
// prompt; a file that exists but cannot be read as a structure brings the prompt back with no
// message. Either way the report keeps a line for the name, and the echo appears once, for the
// file that passed.
TEST(StructureDialogueTest, AnswersThatAreAskedAgain) {
  // The cases finish with the good net.str, so a retry that kept values from the failed read would
  // disturb the echo. In the 1500*3 case the repeat count supplies 1500 values before the x:
  // values past the 1000 that are kept must still be read and checked.
  const StructureCase cases[] = {
      {"missing file",
       {{"net.str", kNet}},
       "nope.str\nnet.str\n",
       Cat({{kPrompted, " Try again", kPrompted}, kNetShown}),
       Cat({{NameLine("nope.str"), NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
      // A blank name never exists; the argument is left for later prompts.
      {"blank answer",
       {{"net.str", kNet}},
       "\n   \nnet.str\n",
       Cat({{kPrompted, " Try again", kPrompted, " Try again", kPrompted}, kNetShown}),
       Cat({{NameLine(""), NameLine(""), NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt,
       {"net.str"}},
      {"file ends before the last source layer",
       {{"short.str", "3\r\n2 3 1\r\n"}, {"net.str", kNet}},
       "short.str\nnet.str\n",
       Cat({{kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("short.str"), NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
      {"file ends before the unit counts",
       {{"one.str", "3\r\n"}, {"net.str", kNet}},
       "one.str\nnet.str\n",
       Cat({{kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("one.str"), NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
      {"number of layers not an integer",
       {{"bad.str", "3.0\r\n2 3 1\r\n1 2\r\n"}, {"net.str", kNet}},
       "bad.str\nnet.str\n",
       Cat({{kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("bad.str"), NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
      // The same name again reads the file from its start, so it fails the
      // same way: read on from the failure, its lines 3 to 5 would pass.
      // Layers beyond the tables take no room before their values are read.
      {"absurd number of layers: the file ends in the unit counts",
       {{"big.str", "2000000000\r\n2 3 1\r\n1 2\r\n"}, {"net.str", kNet}},
       "big.str\nnet.str\n",
       Cat({{kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("big.str"), NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
      {"a value that is not an integer far beyond the tables",
       {{"big.str", "2000000000\r\n1500*3 x\r\n"}, {"net.str", kNet}},
       "big.str\nnet.str\n",
       Cat({{kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("big.str"), NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
      {"failed read, same name again",
       {{"bad.str", "3\r\n2 3 x\r\n3\r\n4 4 4\r\n1 1\r\n"}, {"net.str", kNet}},
       "bad.str\nbad.str\nnet.str\n",
       Cat({{kPrompted, kPrompted, kPrompted}, kNetShown}),
       Cat({{NameLine("bad.str"), NameLine("bad.str"), NameLine("net.str")}, kNetReported}),
       End::kAtDataPrompt},
  };
  for (const StructureCase& c : cases) Check(c);
}

// A refused structure is echoed in full first, then one message names the first check that failed.
// The order shown is the number of layers, then units above 40 in any layer, then units too few,
// then source layers. So 0 41 1 is refused for layer 2, although layer 1 is also wrong.
TEST(StructureDialogueTest, StructuresThatEndTheRun) {
  // The input and output layers need at least 1 unit, a hidden layer at least 0. The source of
  // layer k must lie from 1 to k - 1: source 3 for layer 3 gives "cannot be > 2", source 4 for
  // layer 4 gives "cannot be > 3".
  const StructureCase cases[] = {
      // Five unit counts need a second record; the 5th source layer is kept aside too.
      {"five layers",
       {{"net.str", "5\r\n2 3 3 3 1\r\n1 2 3 4\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          2           3           3           3",
        "          1", "Source layers for hidden and output layers",
        "          1           2           3           4", " Number of layers cannot be > 4"},
       {NameLine("net.str"),
        " Network layer structure;          2           3           3           3", "           1",
        " Source layers for hidden and output layers",
        "           1           2           3           4"},
       End::kRefused},
      {"five layers with too many units: layers first",
       {{"net.str", "5\r\n50 3 3 3 1\r\n1 2 3 4\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;         50           3           3           3",
        "          1", "Source layers for hidden and output layers",
        "          1           2           3           4", " Number of layers cannot be > 4"},
       {NameLine("net.str"),
        " Network layer structure;         50           3           3           3", "           1",
        " Source layers for hidden and output layers",
        "           1           2           3           4"},
       End::kRefused},
      {"41 units: the first such layer is named",
       {{"net.str", "3\r\n8 41 42\r\n1 2\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          8          41          42",
        "Source layers for hidden and output layers", "          1           2",
        " Number of units in layer          2 cannot be >           40"},
       {NameLine("net.str"), " Network layer structure;          8          41          42",
        " Source layers for hidden and output layers", "           1           2"},
       End::kRefused},
      {"unit limit before the lower checks",
       {{"net.str", "3\r\n0 41 1\r\n1 2\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          0          41           1",
        "Source layers for hidden and output layers", "          1           2",
        " Number of units in layer          2 cannot be >           40"},
       {NameLine("net.str"), " Network layer structure;          0          41           1",
        " Source layers for hidden and output layers", "           1           2"},
       End::kRefused},
      // No source layers: the read takes the empty third line; the echo
      // line without values is the leading blank alone.
      {"one layer",
       {{"net.str", "1\r\n2\r\n\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          2",
        "Source layers for hidden and output layers", "", " Number of layers cannot be < 2"},
       {NameLine("net.str"), " Network layer structure;          2",
        " Source layers for hidden and output layers", " "},
       End::kRefused},
      {"negative number of layers",
       {{"net.str", "-1\r\n\r\n\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;", "Source layers for hidden and output layers", "",
        " Number of layers cannot be < 2"},
       {NameLine("net.str"), " Network layer structure;",
        " Source layers for hidden and output layers", " "},
       End::kRefused},
      {"most negative number of layers",
       {{"net.str", "-2147483648\r\n\r\n\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;", "Source layers for hidden and output layers", "",
        " Number of layers cannot be < 2"},
       {NameLine("net.str"), " Network layer structure;",
        " Source layers for hidden and output layers", " "},
       End::kRefused},
      {"input layer without units",
       {{"net.str", "3\r\n0 3 1\r\n1 2\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          0           3           1",
        "Source layers for hidden and output layers", "          1           2",
        " Number of units in layer          1 cannot be <            1"},
       {NameLine("net.str"), " Network layer structure;          0           3           1",
        " Source layers for hidden and output layers", "           1           2"},
       End::kRefused},
      {"output layer without units",
       {{"net.str", "3\r\n2 3 0\r\n1 2\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          2           3           0",
        "Source layers for hidden and output layers", "          1           2",
        " Number of units in layer          3 cannot be <            1"},
       {NameLine("net.str"), " Network layer structure;          2           3           0",
        " Source layers for hidden and output layers", "           1           2"},
       End::kRefused},
      {"negative hidden layer, named before the output layer and the source layers",
       {{"net.str", "3\r\n2 -1 0\r\n0 2\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          2          -1           0",
        "Source layers for hidden and output layers", "          0           2",
        " Number of units in layer          2 cannot be <            0"},
       {NameLine("net.str"), " Network layer structure;          2          -1           0",
        " Source layers for hidden and output layers", "           0           2"},
       End::kRefused},
      {"source layer 0",
       {{"net.str", "3\r\n2 3 1\r\n0 2\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          2           3           1",
        "Source layers for hidden and output layers", "          0           2",
        " Source layer of layer          2 cannot be <            1"},
       {NameLine("net.str"), " Network layer structure;          2           3           1",
        " Source layers for hidden and output layers", "           0           2"},
       End::kRefused},
      {"source layer not below its layer",
       {{"net.str", "3\r\n2 3 1\r\n1 3\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          2           3           1",
        "Source layers for hidden and output layers", "          1           3",
        " Source layer of layer          3 cannot be >            2"},
       {NameLine("net.str"), " Network layer structure;          2           3           1",
        " Source layers for hidden and output layers", "           1           3"},
       End::kRefused},
      {"four layers, the last source layer too high",
       {{"net.str", "4\r\n2 3 3 1\r\n1 1 4\r\n"}},
       "net.str\n",
       {kPrompted, "Network layer structure;          2           3           3           1",
        "Source layers for hidden and output layers", "          1           1           4",
        " Source layer of layer          4 cannot be >            3"},
       {NameLine("net.str"),
        " Network layer structure;          2           3           3           1",
        " Source layers for hidden and output layers", "           1           1           4"},
       End::kRefused},
  };
  for (const StructureCase& c : cases) Check(c);
}

// Long lists of layers: 100 layers are echoed in full; of a list that
// repeat counts make two thousand million long, the first 1000 unit counts
// and 999 source layers are echoed, and the rest is read but not kept.
TEST(StructureDialogueTest, LongListsOfLayers) {
  std::string unitLines;
  std::string sourceLine;
  std::vector<std::string> units;
  std::vector<std::string> sources;
  // Layer k gets k units, and the source layers count up from 1 too, so each echoed number shows
  // its own place in the list. Layers above 40 exceed the unit limit, but the number of layers is
  // refused before that matters.
  for (int k = 1; k <= 100; ++k) {
    units.push_back(std::to_string(k));
    // Ten counts to a line, so the read has to cross ten lines. The break after the 100th also
    // puts the source layers on a line of their own.
    unitLines += units.back() + (k % 10 == 0 ? "\r\n" : " ");
    // There is one source layer fewer than there are layers, as the input layer has none.
    if (k == 100) continue;
    sources.push_back(std::to_string(k));
    sourceLine += sources.back() + " ";
  }
  // The 100 units make 17 records, 4 numbers and then 16 times 6. The 99 source layers also make
  // 17: 6, then 15 times 6, then 3. With the heading that is 35 lines. Echo computes the
  // expectation itself, so the ASSERTs check it first, and the size check guards the indexing
  // after it.
  const Lines hundred = Echo(units, sources);
  // Pinned by hand: the first records of each line, and the record counts.
  ASSERT_EQ(hundred.size(), 1u + 16u + 1u + 17u);
  ASSERT_EQ(hundred[0], " Network layer structure;          1           2           3           4");
  ASSERT_EQ(hundred[1], "           5           6           7           8           9          10");
  ASSERT_EQ(hundred[18],
            "           1           2           3           4           5           6");
  ASSERT_EQ(hundred[34], "          97          98          99");

  // Both lists are cut at what the program keeps, 1000 and 999 values, not at the lengths the file
  // states.
  const Lines huge = Echo(std::vector<std::string>(1000, "3"), std::vector<std::string>(999, "1"));
  // In the second file 2000000000*3 stands for that many threes, and the source list is again one
  // shorter. Both files are read to the end and echoed before the number of layers is refused.
  const StructureCase cases[] = {
      {"100 layers",
       {{"net.str", "100\r\n" + unitLines + sourceLine + "\r\n"}},
       "net.str\n",
       Cat({{kPrompted}, Shown(hundred), {" Number of layers cannot be > 4"}}),
       Cat({{NameLine("net.str")}, hundred}),
       End::kRefused},
      {"two thousand million layers",
       {{"net.str", "2000000000\r\n2000000000*3\r\n1999999999*1\r\n"}},
       "net.str\n",
       Cat({{kPrompted}, Shown(huge), {" Number of layers cannot be > 4"}}),
       Cat({{NameLine("net.str")}, huge}),
       End::kRefused},
  };
  for (const StructureCase& c : cases) Check(c);
}

}  // namespace
}  // namespace vorlix::testing
