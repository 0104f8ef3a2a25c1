// plot_report_test.cc: reading a report file's table, original MSE and
// required number of hidden units, from hand-written report texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run_vorlix.h"
#include "tools/plot/report.h"

namespace vorlix::plot {
namespace {

using vorlix::testing::CrLf;
using vorlix::testing::ReadTestData;

// The lines every report starts with, up to the original MSE line.
std::vector<std::string> Preamble(const std::string& original_field) {
  return {"  Run of Trained Network Analysis Program ", "   ",
          "  Network structure filename: a.str                         ",
          " Original sigmoid net training error;  MSE  = " + original_field};
}

// Inside this unnamed namespace the plain name Report finds this function, which is why the tests
// spell the parsed type as plot::Report.
std::string Report(std::vector<std::string> lines,
                   const std::string& original_field = "      .2500000") {
  std::vector<std::string> all = Preamble(original_field);
  all.insert(all.end(), lines.begin(), lines.end());
  return CrLf(all);
}

const char* kHeading = "       MSE        Nh1      Nh2     Nh";

// One expected row. The text is the MSE without its padding, the value is empty for a field of
// asterisks, and layer is 0 for a row of the table proper or the number of the hidden layer that
// was removed.
struct Row {
  std::string text;
  std::optional<double> value;
  int nh1, nh2, nh, layer;
};

// The size is asserted first because the loop indexes got by the length of want. A failed ASSERT
// leaves only this helper, so the calling test goes on to its next check.
void ExpectRows(const std::vector<TableRow>& got, const std::vector<Row>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(got[i].mse.text, want[i].text);
    // Compared exactly, without a tolerance: the text and the literal are the same decimal number,
    // so both must become the same double.
    EXPECT_EQ(got[i].mse.value, want[i].value);
    EXPECT_EQ(got[i].nh1, want[i].nh1);
    EXPECT_EQ(got[i].nh2, want[i].nh2);
    EXPECT_EQ(got[i].nh, want[i].nh);
    EXPECT_EQ(got[i].removed_layer, want[i].layer);
  }
}

// The report of a small imaginary run: 4 inputs, hidden layers of 3 and 2
// units, 1 output, pruned to 3 hidden units.
const std::vector<Row> kSmallRunRows = {
    {".4812500", 0.48125, 0, 0, 0, 0}, {".2051000", 0.2051, 1, 0, 1, 0},
    {".0634000", 0.0634, 1, 1, 2, 0},  {".0187000", 0.0187, 2, 1, 3, 0},
    {".0131000", 0.0131, 3, 1, 4, 0},  {".0123457", 0.0123457, 3, 2, 5, 0},
    {".3350000", 0.335, 3, 2, 5, 1},   {".0702000", 0.0702, 3, 2, 5, 2},
};

// The original MSE (.0123456) and the MSE of the full network in the table (.0123457) differ in
// the last digit, so taking one for the other fails here.
TEST(PlotReport, ReadsTheSmallRun) {
  plot::Report r;
  std::string err;
  ASSERT_TRUE(ParseReport(ReadTestData("tools/small_run.out"), &r, &err)) << err;
  EXPECT_EQ(r.structure_file, "small.str");
  EXPECT_EQ(r.original.text, ".0123456");
  EXPECT_EQ(r.original.value, 0.0123456);
  ExpectRows(r.rows, kSmallRunRows);
  EXPECT_EQ(r.nreq, 3);
}

// Taking out every carriage return must change nothing: the expected rows are the same constant as
// in the test above.
TEST(PlotReport, ReadsLineFeedOnlyLineEnds) {
  std::string text = ReadTestData("tools/small_run.out");
  std::erase(text, '\r');
  plot::Report r;
  std::string err;
  ASSERT_TRUE(ParseReport(text, &r, &err)) << err;
  ExpectRows(r.rows, kSmallRunRows);
  EXPECT_EQ(r.nreq, 3);
}

// A field filled with asterisks is valid input, in the original MSE line as well as in a row. Its
// text is kept and its value stays empty, and the rows after it are still read.
TEST(PlotReport, AsterisksAreOverflow) {
  plot::Report r;
  std::string err;
  ASSERT_TRUE(ParseReport(Report({kHeading, " **************    0        0       0",
                                  "      1.0000000    1        0       1",
                                  "  Required number of hidden units;           1"},
                                 "**************"),
                          &r, &err))
      << err;
  EXPECT_EQ(r.original.value, std::nullopt);
  ExpectRows(r.rows,
             {{"**************", std::nullopt, 0, 0, 0, 0}, {"1.0000000", 1.0, 1, 0, 1, 0}});
}

// Nh may jump (1 to 3) and a row may come twice; both are kept as they stand, not merged. The last
// row has the same counts as the one before it, so only the line about the first hidden layer
// tells that it belongs to removed layer 1.
TEST(PlotReport, EqualScoresRepeatACount) {
  plot::Report r;
  std::string err;
  ASSERT_TRUE(ParseReport(
      Report({kHeading, "       .5000000    0        0       0",
              "       .4000000    1        0       1", "       .3000000    3        0       3",
              "       .3000000    3        0       3", "       .2000000    4        0       4",
              "   ", "  Performance after removing first hidden layer", "   ",
              "       .5000000    4        0       4",
              "  Required number of hidden units;           4"}),
      &r, &err))
      << err;
  ExpectRows(r.rows, {{".5000000", 0.5, 0, 0, 0, 0},
                      {".4000000", 0.4, 1, 0, 1, 0},
                      {".3000000", 0.3, 3, 0, 3, 0},
                      {".3000000", 0.3, 3, 0, 3, 0},
                      {".2000000", 0.2, 4, 0, 4, 0},
                      {".5000000", 0.5, 4, 0, 4, 1}});
  EXPECT_EQ(r.nreq, 4);
}

// A missing required number is no error. It must stay empty and not become 0, because 0 is a valid
// required number.
TEST(PlotReport, RunThatEndedInsideTheTableHasNoRequiredNumber) {
  plot::Report r;
  std::string err;
  ASSERT_TRUE(ParseReport(Report({kHeading, "       .5000000    0        0       0",
                                  "       .4000000    1        0       1"}),
                          &r, &err))
      << err;
  EXPECT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.nreq, std::nullopt);
}

// The third row is well formed but follows a line that is none, so it must not be picked up: one
// row is left of three.
TEST(PlotReport, TableEndsAtTheFirstLineThatIsNoRow) {
  plot::Report r;
  std::string err;
  // The second row is shifted one column to the right.
  ASSERT_TRUE(ParseReport(
      Report({kHeading, "       .5000000    0        0       0",
              "        .4000000    1        0       1", "       .3000000    2        0       2"}),
      &r, &err))
      << err;
  ExpectRows(r.rows, {{".5000000", 0.5, 0, 0, 0, 0}});
}

// The junk is one byte over the limit and stands before the table, in a filename line and after
// the rows. None of these may fail the parse or hide the lines behind them. An overlong structure
// filename is different: that is an error, as the cases below show.
TEST(PlotReport, LongLinesArePassedOver) {
  const std::string junk(kMaxKeptLine + 1, 'x');
  plot::Report r;
  std::string err;
  ASSERT_TRUE(ParseReport(Report({junk, "  Input weight filename: " + junk, kHeading,
                                  "       .5000000    0        0       0", junk + "       .4",
                                  "  Required number of hidden units;           0"}),
                          &r, &err))
      << err;
  EXPECT_EQ(r.structure_file, "a.str");
  ExpectRows(r.rows, {{".5000000", 0.5, 0, 0, 0, 0}});
  EXPECT_EQ(r.nreq, 0);
}

TEST(PlotReport, RejectsWhatIsNoReportOrHasNoTable) {
  struct Case {
    const char* name;
    std::string text;
    const char* err;
  };
  // A well-formed row, so that a case using it fails for the reason in its name and not for want
  // of a row.
  const std::string row = "       .5000000    0        0       0";
  const std::vector<Case> cases = {
      {"empty file", "", "not a Vorlix report file"},
      {"other text", "hello\r\nworld\r\n", "not a Vorlix report file"},
      {"banner not first",
       CrLf({"   ", "  Run of Trained Network Analysis Program ", kHeading, row}),
       "not a Vorlix report file"},
      {"banner only", CrLf({"  Run of Trained Network Analysis Program "}), "no original MSE line"},
      {"original MSE unreadable", Report({kHeading, row}, "      .25x0000"),
       "unreadable original MSE line"},
      {"run ended before the table", Report({"    ", "  MSE ; Mean-square training error"}),
       "no pruning table"},
      {"heading without rows", Report({kHeading, "  Required number of hidden units;           0"}),
       "empty pruning table"},
      {"only a layer-removal row",
       Report({kHeading, "  Performance after removing first hidden layer",
               "       .5000000    4        0       4"}),
       "empty pruning table"},
      {"required number unreadable",
       Report({kHeading, row, "  Required number of hidden units;          x3"}),
       "unreadable required number of hidden units"},
      {"first line too long", std::string(kMaxKeptLine + 1, ' ') + row, "not a Vorlix report file"},
      {"structure filename too long",
       Report({"  Network structure filename: " + std::string(kMaxKeptLine, 'a'), kHeading, row}),
       "line 5: a structure filename longer than 65536 bytes"},
      {"row of MSE nan", Report({kHeading, row, "            nan    1        0       1"}),
       "line 7: the MSE \"nan\" is not a finite number"},
      {"row of MSE -inf", Report({kHeading, "           -inf    0        0       0"}),
       "line 6: the MSE \"-inf\" is not a finite number"},
      {"layer row of MSE infinity",
       Report({kHeading, row, "  Performance after removing first hidden layer",
               "       infinity    0        0       0"}),
       "line 8: the MSE \"infinity\" is not a finite number"},
      {"original MSE nan", Report({kHeading, row}, "           NaN"),
       "line 4: the original MSE \"NaN\" is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plot::Report r;
    std::string err;
    EXPECT_FALSE(ParseReport(c.text, &r, &err));
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace vorlix::plot
