// plot_examples_test.cc: the pruning curves of the two bundled examples'
// reports: every drawn point is a row of the table, in order, with the
// chosen number of hidden units ringed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run_vorlix.h"
#include "svg_elements.h"
#include "tools/plot/chart.h"
#include "tools/plot/report.h"

namespace vorlix::plot {
namespace {

using vorlix::testing::ReadSvg;
using vorlix::testing::ReadTestData;
using vorlix::testing::SvgElement;
using vorlix::testing::WithClass;

// Checks the drawn pruning curve against the known tables of two example reports. For each Example
// the test parses the report, renders the chart to SVG text, reads that text back into elements
// and compares the data attributes of three classes, cut, layer and nreq, with the expected rows.
// Errors are kept as text, so a value that was rounded or reformatted on its way to the chart
// fails.
struct Row {
  const char* mse;
  int nh1;
  int nh2;
};

// The cut_rows are in table order, as the test compares by index. The layer_rows hold the error
// after removing each hidden layer, first layer first: one entry for the first example, whose nh2
// stays 0, and two for the second.
struct Example {
  const char* report;
  std::vector<Row> cut_rows;
  std::vector<const char*> layer_rows;
  int nreq;
};

// The rows of the examples' tables (the reports the golden runs check).
const Example kExamples[] = {
    {"diabetes/expected/Vorlix.out",
     {{".5285583", 0, 0},
      {"7.2850690", 1, 0},
      {".5183604", 2, 0},
      {".5671391", 3, 0},
      {".5339543", 4, 0},
      {".4850047", 5, 0},
      {".4707194", 6, 0},
      {".4776908", 7, 0},
      {".4193241", 8, 0},
      {".3710934", 9, 0},
      {".3364022", 10, 0},
      {".2455494", 11, 0},
      {".2335283", 12, 0},
      {".2052931", 13, 0},
      {".1745893", 14, 0},
      {".1393687", 15, 0},
      {".1169925", 16, 0}},
     {".5285583"},
     16},
    {"diabetes2_pruned/expected/Vorlix.out",
     {{"1.2255930", 0, 0},
      {"2.9364110", 0, 1},
      {"3.3367040", 1, 1},
      {"5.0310510", 1, 2},
      {"1.7365780", 2, 2},
      {"1.3650690", 3, 2},
      {"1.4644590", 4, 2},
      {"1.3668460", 5, 2},
      {"1.4706910", 5, 3},
      {"1.0427200", 6, 3},
      {".9538484", 6, 4},
      {".9236003", 7, 4},
      {".7493464", 8, 4},
      {".8617675", 8, 5},
      {".5386809", 9, 5},
      {".1672749", 10, 5},
      {".1121272", 10, 6}},
     {"2.1727250", "1.2781680"},
     12},
};

class PlotExample : public ::testing::TestWithParam<Example> {};

TEST_P(PlotExample, DrawsEveryRowOfTheTable) {
  const Example& ex = GetParam();
  Report report;
  std::string err;
  // Stops the test here on failure, since the checks below need a filled report.
  ASSERT_TRUE(ParseReport(ReadTestData(ex.report), &report, &err)) << err;
  bool nested = false;
  std::vector<SvgElement> all = ReadSvg(RenderChart(report, std::nullopt), &nested);
  EXPECT_TRUE(nested);

  // WithClass keeps document order, so comparing by index also checks the order of drawing. The
  // size is asserted first because the loop indexes both lists.
  std::vector<SvgElement> cuts = WithClass(all, "cut");
  ASSERT_EQ(cuts.size(), ex.cut_rows.size());
  for (size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(cuts[i].attrs.at("data-mse"), ex.cut_rows[i].mse);
    EXPECT_EQ(cuts[i].attrs.at("data-nh1"), std::to_string(ex.cut_rows[i].nh1));
    EXPECT_EQ(cuts[i].attrs.at("data-nh2"), std::to_string(ex.cut_rows[i].nh2));
    // The total is the sum of both layers: the second example's last row, 10 and 6, must carry 16.
    EXPECT_EQ(cuts[i].attrs.at("data-nh"), std::to_string(ex.cut_rows[i].nh1 + ex.cut_rows[i].nh2));
  }
  std::vector<SvgElement> layers = WithClass(all, "layer");
  ASSERT_EQ(layers.size(), ex.layer_rows.size());
  for (size_t i = 0; i < layers.size(); ++i)
    EXPECT_EQ(layers[i].attrs.at("data-mse"), ex.layer_rows[i]);

  // Exactly one point is ringed. In the second example it is at 12 units, the row with 8 and 4,
  // not at the last row.
  std::vector<SvgElement> ring = WithClass(all, "nreq");
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].attrs.at("data-nh"), std::to_string(ex.nreq));
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Example.
// Without it a failing parameter would be printed as raw bytes instead of the report's path.
void PrintTo(const Example& e, std::ostream* os) { *os << e.report; }

// Makes one test per array entry, numbered from 0, so a new example needs only a new entry in
// kExamples.
INSTANTIATE_TEST_SUITE_P(Examples, PlotExample, ::testing::ValuesIn(kExamples));

}  // namespace
}  // namespace vorlix::plot
