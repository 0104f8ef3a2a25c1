// table_chart_test.cc: vorlix-prune's chart of a table: the validation
// curve beside the training curve on one scale, the ring and the limit on
// the curve the choice judged, nothing ringed without a choice, and text
// that every XML parser takes.
#include "tools/prune/table_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/svg_elements.h"
#include "tools/prune/row_choice.h"

namespace vorlix::prune {
namespace {

using vorlix::testing::IsXmlText;
using vorlix::testing::ReadSvg;
using vorlix::testing::SvgElement;
using vorlix::testing::WithClass;

// Two hidden layers, rows of 0 to 4 kept units, the training MSE falling,
// the validation MSE lowest at 2 units and above 3 x 0.3 (the top of the
// axis) at none; the original's MSE 0.1 and validation MSE 0.3; both
// layer removals.
PruneTable Table() {
  PruneTable t;
  t.inputs = 3;
  t.outputs = 1;
  t.patterns = 50;
  t.validationPatterns = 10;
  t.original.layers = {3, 3, 1, 1};
  t.original.mse = 0.1f;
  t.original.validationMse = 0.3f;
  const float mse[] = {0.8f, 0.5f, 0.2f, 0.11f, 0.1f};
  const float validation[] = {1.5f, 0.6f, 0.25f, 0.35f, 0.3f};
  const int32_t nh1[] = {0, 1, 2, 2, 3};
  for (int r = 0; r < 5; ++r)
    t.rows.push_back({nh1[r], r - nh1[r], r, mse[r], validation[r], 10 * r, {}, {}});
  t.layerRemoval = {{1, 0.7f, 0.8f}, {2, 0.4f, 0.45f}};
  return t;
}

PruneTable WithoutValidation(PruneTable t) {
  t.validationPatterns.reset();
  t.original.validationMse.reset();
  for (TableRow& row : t.rows) row.validationMse.reset();
  for (LayerRemoval& removal : t.layerRemoval) removal.validationMse.reset();
  return t;
}

std::vector<SvgElement> Render(const PruneTable& t, const std::string& model = "net.onnx") {
  bool nested = false;
  std::vector<SvgElement> all = ReadSvg(RenderTableChart(t, model), &nested);
  EXPECT_TRUE(nested) << "tags do not nest";
  return all;
}

// The characters of every element, in document order.
std::string AllText(const std::vector<SvgElement>& all) {
  std::string text;
  for (const SvgElement& e : all) text += e.text + "|";
  return text;
}

std::vector<SvgElement> Without(const std::vector<SvgElement>& all, const std::string& c) {
  std::vector<SvgElement> out;
  for (const SvgElement& e : all) {
    if (!e.HasClass(c)) out.push_back(e);
  }
  return out;
}

// The y of an MSE on the chart's scale (linear or log), from two training
// points inside the range.
double YOf(const std::vector<SvgElement>& all, double mse) {
  const bool log = all.front().attrs.at("data-scale") == "log";
  auto f = [log](double v) { return log ? std::log10(v) : v; };
  std::vector<SvgElement> cut = Without(WithClass(all, "cut"), "validation");
  const SvgElement& a = cut[2];  // 0.2
  const SvgElement& b = cut[4];  // 0.1
  double slope = (b.Num("data-y") - a.Num("data-y")) / (f(0.1) - f(0.2));
  return a.Num("data-y") + slope * (f(mse) - f(0.2));
}

TEST(TableChart, ValidationCurveBesideTheTrainingCurve) {
  const PruneTable t = Table();
  std::vector<SvgElement> all = Render(t);
  ASSERT_EQ(all.front().attrs.at("data-scale"), "linear");  // 0.1 to 0.9
  std::vector<SvgElement> validation = WithClass(WithClass(all, "cut"), "validation");
  std::vector<SvgElement> training = Without(WithClass(all, "cut"), "validation");
  ASSERT_EQ(validation.size(), 5u);
  ASSERT_EQ(training.size(), 5u);
  // Shown as the table prints them.
  const char* want_mse[] = {".8000000", ".5000000", ".2000000", ".1100000", ".1000000"};
  const char* want_validation[] = {"1.5000000", ".6000000", ".2500000", ".3500000", ".3000000"};
  std::string points;
  for (std::size_t r = 0; r < 5; ++r) {
    const SvgElement& v = validation[r];
    EXPECT_EQ(v.attrs.at("data-nh"), std::to_string(r));
    EXPECT_EQ(v.attrs.at("data-mse"), want_validation[r]);
    EXPECT_EQ(training[r].attrs.at("data-mse"), want_mse[r]);
    EXPECT_EQ(v.attrs.at("data-x"), training[r].attrs.at("data-x"));
    points += v.attrs.at("data-x") + "," + v.attrs.at("data-y") + " ";
    if (r == 0) continue;  // 1.5 is above the axis
    EXPECT_NEAR(v.Num("data-y"), YOf(all, *t.rows[r].validationMse), 0.02) << "row " << r;
    EXPECT_NEAR(training[r].Num("data-y"), YOf(all, t.rows[r].mse), 0.02) << "row " << r;
  }
  // Above the axis: on the top edge with its value, in the curve's colour.
  EXPECT_TRUE(validation[0].HasClass("above"));
  EXPECT_EQ(validation[0].Num("data-y"), 84);
  std::vector<SvgElement> above = WithClass(all, "above-label");
  ASSERT_EQ(above.size(), 1u);
  EXPECT_TRUE(above[0].HasClass("validation"));
  EXPECT_EQ(above[0].text, "1.5");

  std::vector<SvgElement> curves = WithClass(all, "curve");
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_TRUE(curves[0].HasClass("validation"));
  EXPECT_EQ(curves[0].attrs.at("points"), points);
  EXPECT_NE(curves[0].attrs.at("stroke"), curves[1].attrs.at("stroke"));
  EXPECT_TRUE(curves[0].attrs.count("stroke-dasharray"));

  std::vector<SvgElement> level = WithClass(all, "original-validation");
  ASSERT_EQ(level.size(), 1u);
  EXPECT_EQ(level[0].attrs.at("data-mse"), ".3000000");
  EXPECT_NEAR(level[0].Num("y1"), YOf(all, 0.3), 0.02);
  const std::string text = AllText(all);
  for (const char* want :
       {"|Training and validation MSE against the number of hidden units|", "|MSE|",
        "|training MSE|", "|validation MSE|", "|original validation MSE|",
        "|validation MSE 0.3000000|",
        "|model net.onnx, original network: MSE 0.1000000, validation MSE 0.3000000|",
        "|Nh1 = 2, Nh2 = 1, Nh = 3, MSE = 0.1100000, validation MSE = 0.3500000|"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want;
  }
  EXPECT_EQ(text.find("table rows"), std::string::npos);
}

TEST(TableChart, NoValidationCurveWithoutValidationData) {
  std::vector<SvgElement> all = Render(WithoutValidation(Table()));
  EXPECT_TRUE(WithClass(all, "validation").empty());
  EXPECT_TRUE(WithClass(all, "original-validation").empty());
  EXPECT_EQ(WithClass(all, "curve").size(), 1u);
  EXPECT_EQ(WithClass(all, "cut").size(), 5u);
  const std::string text = AllText(all);
  EXPECT_NE(text.find("|Training MSE against the number of hidden units|"), std::string::npos);
  EXPECT_NE(text.find("|table rows|"), std::string::npos);
  EXPECT_EQ(text.find("validation"), std::string::npos);
}

// The layer removals beside the plot: a diamond and a square for each, the
// units kept not shown (the table has none for them).
TEST(TableChart, LayerRemovalsInThePanelWithTheirValidationMse) {
  std::vector<SvgElement> all = Render(Table());
  std::vector<SvgElement> layer = WithClass(all, "layer");
  ASSERT_EQ(layer.size(), 4u);
  const char* mse[] = {".7000000", ".8000000", ".4000000", ".4500000"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(layer[i].HasClass("validation"), i % 2 == 1) << i;
    EXPECT_EQ(layer[i].attrs.at("data-mse"), mse[i]);
    EXPECT_EQ(layer[i].attrs.at("data-layer"), i < 2 ? "1" : "2");
    EXPECT_EQ(layer[i].attrs.count("data-nh"), 0u);
    EXPECT_NEAR(layer[i].Num("data-y"), YOf(all, std::stod(mse[i])), 0.02);
  }
  std::vector<SvgElement> values = WithClass(all, "layer-value");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].text, "MSE 0.7000000");
  EXPECT_EQ(values[1].text, "validation MSE 0.8000000");
  const std::string text = AllText(all);
  EXPECT_NE(text.find("|without hidden layer 2: MSE = 0.4000000, validation MSE = 0.4500000|"),
            std::string::npos);
}

struct RingCase {
  std::string name;
  ChoiceRequest request;
  bool on_validation;
  std::string limit_label;  // empty: no limit drawn
  std::string limit_legend;
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

// The limits: 0.1f x 1.1 is 0.11f; 0.3f x 1.5 rounds to 0x1.cccccep-2f,
// which prints as .4500000.
const RingCase kRingCases[] = {
    {"max_mse", {Rule::kMaxMse, JudgedOn::kTraining, 0.3f}, false, "max MSE 0.3000000", "max MSE"},
    {"max_mse_by_validation",
     {Rule::kMaxMse, JudgedOn::kValidation, 0.3f},
     true,
     "max MSE 0.3000000",
     "max validation MSE"},
    {"max_increase",
     {Rule::kMaxIncrease, JudgedOn::kTraining, 0, 10.0},
     false,
     "limit 0.1100000",
     "max-increase limit"},
    {"max_increase_by_validation",
     {Rule::kMaxIncrease, JudgedOn::kValidation, 0, 50.0},
     true,
     "limit 0.4500000",
     "max-increase limit on validation"},
    {"keep", {Rule::kKeep, JudgedOn::kTraining, 0, 0, 3}, false, "", ""},
    {"keep_by_validation", {Rule::kKeep, JudgedOn::kValidation, 0, 0, 1}, true, "", ""},
};

class TableChartRing : public ::testing::TestWithParam<RingCase> {};

// The row the rule chose is ringed on the curve it judged, with a guide at
// its Nh, and the limit is a level at its value, named by the rule.
TEST_P(TableChartRing, OnTheCurveJudged) {
  const RingCase& c = GetParam();
  PruneTable t = Table();
  Choice choice;
  std::string err;
  ASSERT_TRUE(ChooseRow(t, c.request, &choice, &err)) << err;
  t.chosen = choice.chosen;
  const TableRow& row = t.rows[static_cast<std::size_t>(choice.chosen.row)];
  std::vector<SvgElement> all = Render(t);

  std::vector<SvgElement> points = WithClass(all, "cut");
  std::vector<SvgElement> judged =
      c.on_validation ? WithClass(points, "validation") : Without(points, "validation");
  const SvgElement& point = judged[static_cast<std::size_t>(choice.chosen.row)];
  std::vector<SvgElement> ring = WithClass(all, "nreq");
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].HasClass("validation"), c.on_validation);
  EXPECT_EQ(ring[0].attrs.at("data-nh"), std::to_string(row.nh));
  EXPECT_EQ(ring[0].attrs.at("cx"), point.attrs.at("data-x"));
  EXPECT_EQ(ring[0].attrs.at("cy"), point.attrs.at("data-y"));
  std::vector<SvgElement> guide = WithClass(all, "nreq-guide");
  ASSERT_EQ(guide.size(), 1u);
  EXPECT_EQ(guide[0].attrs.at("x1"), point.attrs.at("data-x"));
  std::vector<SvgElement> label = WithClass(all, "nreq-label");
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(label[0].text, "chosen Nh = " + std::to_string(row.nh) + " (" +
                               std::to_string(row.nh1) + " + " + std::to_string(row.nh2) + ")");
  const std::string text = AllText(all);
  EXPECT_NE(text.find("validation MSE 0.3000000; chosen number of hidden units " +
                      std::to_string(row.nh) + "|"),
            std::string::npos);
  EXPECT_NE(text.find("|chosen row|"), std::string::npos);

  std::vector<SvgElement> limit = WithClass(all, "max-mse");
  if (c.limit_label.empty()) {
    EXPECT_TRUE(limit.empty());
    EXPECT_TRUE(WithClass(all, "max-mse-label").empty());
    return;
  }
  ASSERT_EQ(limit.size(), 1u);
  EXPECT_EQ(limit[0].attrs.at("data-mse"), c.limit_label.substr(c.limit_label.rfind(' ') + 1));
  EXPECT_NEAR(limit[0].Num("y1"), YOf(all, *choice.chosen.limit), 0.02);
  std::vector<SvgElement> limit_label = WithClass(all, "max-mse-label");
  ASSERT_EQ(limit_label.size(), 1u);
  EXPECT_EQ(limit_label[0].text, c.limit_label);
  EXPECT_NE(text.find("|" + c.limit_legend + "|"), std::string::npos) << "legend";
}

INSTANTIATE_TEST_SUITE_P(Rules, TableChartRing, ::testing::ValuesIn(kRingCases),
                         [](const auto& info) { return info.param.name; });

TEST(TableChart, NothingRingedWithoutAChoice) {
  for (const PruneTable& t : {Table(), WithoutValidation(Table())}) {
    ASSERT_FALSE(t.chosen);
    std::vector<SvgElement> all = Render(t);
    for (const char* cls : {"nreq", "nreq-guide", "nreq-label", "max-mse", "max-mse-label"})
      EXPECT_TRUE(WithClass(all, cls).empty()) << cls;
    const std::string text = AllText(all);
    EXPECT_EQ(text.find("chosen"), std::string::npos);
    EXPECT_EQ(text.find("max"), std::string::npos);
  }
}

// An MSE too large for binary32 sits on the top edge as a hollow marker,
// breaks the curve and is named in the legend as the table prints it; one
// too large for the table's field has its free-form text; a limit that is
// not finite is not drawn.
TEST(TableChart, InfiniteMseOnTheTopEdge) {
  PruneTable t = WithoutValidation(Table());
  t.rows[1].mse = std::numeric_limits<float>::infinity();
  t.original.mse = 1e38f;
  t.chosen = ChosenRow{4, 4, Rule::kMaxIncrease, JudgedOn::kTraining, IncreaseLimit(1e38f, 1000.0)};
  ASSERT_TRUE(std::isinf(*t.chosen->limit));
  std::vector<SvgElement> all = Render(t);
  std::vector<SvgElement> cut = WithClass(all, "cut");
  ASSERT_EQ(cut.size(), 5u);
  EXPECT_TRUE(cut[1].HasClass("overflow"));
  EXPECT_EQ(cut[1].attrs.at("data-mse"), "overflow");
  EXPECT_EQ(cut[1].Num("data-y"), 84);
  EXPECT_EQ(WithClass(all, "curve").size(), 2u);
  EXPECT_TRUE(WithClass(all, "max-mse").empty());
  EXPECT_EQ(WithClass(all, "nreq").size(), 1u);
  const std::string text = AllText(all);
  EXPECT_NE(text.find("|MSE too large to show (asterisks)|"), std::string::npos);
  EXPECT_NE(text.find("MSE = ************** (too large to show)|"), std::string::npos);
  EXPECT_NE(text.find("original network: MSE 1.000000E+38;"), std::string::npos);
}

TEST(TableChart, ModelNamesMakeValidXml) {
  const char bytes[] = "n\0e\x1b[31m\x80&<\"]]>.onnx";
  const std::string name(bytes, sizeof bytes - 1);
  std::string svg = RenderTableChart(Table(), name);
  std::string where;
  EXPECT_TRUE(IsXmlText(svg, &where)) << where;
  EXPECT_NE(svg.find("model n\u2400e\u241b[31m\uFFFD&amp;&lt;&quot;]]&gt;.onnx,"),
            std::string::npos);
  bool nested = false;
  ReadSvg(svg, &nested);
  EXPECT_TRUE(nested);
  EXPECT_EQ(RenderTableChart(Table(), "").find("model"), std::string::npos);
}

}  // namespace
}  // namespace vorlix::prune
