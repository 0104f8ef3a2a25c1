// plot_chart_test.cc: the chart's markers against the table they come from,
// and their positions against one consistent scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "run_vorlix.h"
#include "svg_elements.h"
#include "tools/plot/chart.h"
#include "tools/plot/report.h"

namespace vorlix::plot {
namespace {

using vorlix::testing::CrLf;
using vorlix::testing::IsXmlText;
using vorlix::testing::ReadSvg;
using vorlix::testing::ReadTestData;
using vorlix::testing::SvgElement;
using vorlix::testing::WithClass;

// EXPECT_TRUE does not end the test, so a report that fails to parse is still returned, with the
// parser's message in the failure output. An ASSERT macro cannot be used here because the helper
// returns a value.
plot::Report Parse(const std::string& text) {
  plot::Report r;
  std::string err;
  EXPECT_TRUE(ParseReport(text, &r, &err)) << err;
  return r;
}

// Draws the chart and reads the SVG back as one flat list of elements in document order. Tests
// below rely on that order: front() is the svg element itself, and a marker's title comes right
// after the marker. Without a max argument the chart gets no max MSE.
std::vector<SvgElement> Render(const plot::Report& r, std::optional<MaxMse> max = std::nullopt) {
  bool nested = false;
  std::vector<SvgElement> all = ReadSvg(RenderChart(r, max), &nested);
  EXPECT_TRUE(nested) << "tags do not nest";
  return all;
}

// A report of the given table rows (hand-written row records).
std::string ReportWith(const std::string& original_field, const std::vector<std::string>& table) {
  // The strings keep the report's fixed columns. The original MSE field is 14 characters wide, and
  // the rows passed in hold their MSE in the first 15, so a hand-written row must keep its leading
  // blanks. There is no line for the required number of units in such a report.
  std::vector<std::string> lines = {
      "  Run of Trained Network Analysis Program ",
      " Original sigmoid net training error;  MSE  = " + original_field,
      "       MSE        Nh1      Nh2     Nh"};
  lines.insert(lines.end(), table.begin(), table.end());
  return CrLf(lines);
}

// Checks that every (value, position) pair lies on one straight line in
// f(value): the chart uses one scale for all of them.
void ExpectAffine(const std::vector<std::pair<double, double>>& pairs,
                  const std::function<double(double)>& f) {
  // Two pairs fix the line, so with just two the check proves nothing; a third is the first real
  // test. ASSERT_GE leaves this helper but not the test that called it.
  ASSERT_GE(pairs.size(), 2u);
  auto [v0, p0] = pairs.front();
  auto [v1, p1] = pairs.back();
  // The first and last pairs define the line, so their f values must differ or this divides by
  // zero. Callers append the reference lines last, which makes one of those the far end.
  double slope = (p1 - p0) / (f(v1) - f(v0));
  for (auto [v, p] : pairs) {
    // The tolerance is absolute, in the units of the positions, since the coordinates have been
    // through text in the SVG.
    EXPECT_NEAR(p, p0 + slope * (f(v) - f(v0)), 0.02) << "value " << v;
  }
}

// Reads the report's spelling without a leading zero, so ".4812500" gives 0.48125. A row of
// asterisks carries the word "overflow" instead of a number, and std::stod throws on it, so such
// rows must be kept away from this helper.
double Mse(const SvgElement& e) { return std::stod(e.attrs.at("data-mse")); }

// Compares attributes as text, not as numbers: the marker must carry the MSE just as the report
// spells it, ".4812500" and not "0.48125".
TEST(PlotChart, PointsAreTheTableRows) {
  std::vector<SvgElement> points =
      WithClass(Render(Parse(ReadTestData("tools/small_run.out"))), "point");
  struct Want {
    const char* kind;
    const char* mse;
    const char* nh1;
    const char* nh2;
    const char* nh;
    const char* layer;
  };
  // Markers are expected in table order, the cut rows first and then the layer rows. Both layer
  // rows show the counts of the whole network, 3 + 2 = 5, and differ in the layer number.
  const std::vector<Want> want = {
      {"cut", ".4812500", "0", "0", "0", ""},    {"cut", ".2051000", "1", "0", "1", ""},
      {"cut", ".0634000", "1", "1", "2", ""},    {"cut", ".0187000", "2", "1", "3", ""},
      {"cut", ".0131000", "3", "1", "4", ""},    {"cut", ".0123457", "3", "2", "5", ""},
      {"layer", ".3350000", "3", "2", "5", "1"}, {"layer", ".0702000", "3", "2", "5", "2"},
  };
  // This must stop the test on a mismatch, because the loop indexes points by the size of want.
  ASSERT_EQ(points.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const SvgElement& p = points[i];
    EXPECT_TRUE(p.HasClass(want[i].kind));
    EXPECT_EQ(p.attrs.at("data-mse"), want[i].mse);
    EXPECT_EQ(p.attrs.at("data-nh1"), want[i].nh1);
    EXPECT_EQ(p.attrs.at("data-nh2"), want[i].nh2);
    EXPECT_EQ(p.attrs.at("data-nh"), want[i].nh);
    // Cut rows have no data-layer attribute, and at() would throw on them; a missing attribute is
    // compared as an empty string instead.
    EXPECT_EQ(p.attrs.count("data-layer") ? p.attrs.at("data-layer") : "", want[i].layer);
  }
}

// Points drawn inside the MSE range, not on an edge.
bool InRange(const SvgElement& p) {
  // Rows of these classes are pinned to an edge of the plot, so their height says nothing about
  // the scale and would spoil a straight-line check.
  return !p.HasClass("above") && !p.HasClass("overflow") && !p.HasClass("zero");
}

// Collects (MSE, height) and (units, x) pairs from the markers, adds the two horizontal reference
// lines, and checks that each set lies on one line. A reference line drawn on a scale of its own
// would show up here.
TEST(PlotChart, PositionsFollowOneLinearScale) {
  std::vector<SvgElement> all =
      Render(Parse(ReadTestData("tools/small_run.out")), MaxMse{0.02, "0.02"});
  ASSERT_EQ(all.front().attrs.at("data-scale"), "linear");  // 0.06 / 0.0123 < 10
  std::vector<std::pair<double, double>> ys, xs;
  for (const SvgElement& p : WithClass(all, "point")) {
    // The limit is 3 x 0.02 = 0.06, so .0634000 just misses the range while .0187000 is inside it.
    if (InRange(p)) ys.push_back({Mse(p), p.Num("data-y")});
    // Layer rows are left out because they stand beside the plot, where x does not count units.
    if (p.HasClass("cut")) xs.push_back({p.Num("data-nh"), p.Num("data-x")});
  }
  ASSERT_EQ(ys.size(), 3u);  // .0187 .0131 .0123457: the others are above 3 x 0.02
  std::vector<SvgElement> original = WithClass(all, "original");
  std::vector<SvgElement> max = WithClass(all, "max-mse");
  ASSERT_EQ(original.size(), 1u);
  ASSERT_EQ(max.size(), 1u);
  EXPECT_EQ(original[0].attrs.at("data-mse"), ".0123456");
  EXPECT_EQ(max[0].attrs.at("data-mse"), "0.02");
  // The reference lines are SVG lines and give their height as y1, where markers give data-y. Both
  // must be in the same coordinates for this to hold.
  ys.push_back({0.0123456, original[0].Num("y1")});
  ys.push_back({0.02, max[0].Num("y1")});
  // ExpectAffine accepts a slope of either sign, so a chart drawn upside down would pass it; the
  // direction is checked separately below. SVG y grows downward.
  ExpectAffine(ys, [](double v) { return v; });
  ExpectAffine(xs, [](double v) { return v; });
  // Larger MSE is higher up, more units further right.
  EXPECT_LT(ys[0].second, ys[1].second);
  EXPECT_LT(xs[0].second, xs[1].second);
}

// The report has no overflow row, so there is nothing to break the line and a single curve must
// run through all the cut rows.
TEST(PlotChart, CurveJoinsTheCutRowsInOrder) {
  std::vector<SvgElement> all = Render(Parse(ReadTestData("tools/small_run.out")));
  std::vector<SvgElement> curves = WithClass(all, "curve");
  ASSERT_EQ(curves.size(), 1u);
  std::ostringstream want;
  for (const SvgElement& p : WithClass(all, "cut")) {
    // Builds the attribute as the chart writes it, "x,y " with a blank after the last pair too.
    // The comparison is by text, so the curve and the markers must also round their coordinates
    // alike.
    want << p.attrs.at("data-x") << "," << p.attrs.at("data-y") << " ";
  }
  EXPECT_EQ(curves[0].attrs.at("points"), want.str());
}

// The ring must sit exactly on the marker of the row whose Nh is the required number, here 3.
TEST(PlotChart, RequiredNumberRingsItsCutRow) {
  std::vector<SvgElement> all = Render(Parse(ReadTestData("tools/small_run.out")));
  std::vector<SvgElement> ring = WithClass(all, "nreq");
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].attrs.at("data-nh"), "3");
  // The table starts at Nh = 0 and goes up by one, so index 3 is the row with 3 units; the
  // assertion below guards that. The element is copied because the vector it comes from is gone at
  // the end of the statement.
  SvgElement row3 = WithClass(all, "cut")[3];
  ASSERT_EQ(row3.attrs.at("data-nh"), "3");
  EXPECT_EQ(ring[0].attrs.at("cx"), row3.attrs.at("data-x"));
  EXPECT_EQ(ring[0].attrs.at("cy"), row3.attrs.at("data-y"));
  std::vector<SvgElement> label = WithClass(all, "nreq-label");
  ASSERT_EQ(label.size(), 1u);
  // The sum in brackets is the row's Nh1 = 2 and Nh2 = 1.
  EXPECT_EQ(label[0].text, "Nreq = 3 (2 + 1)");
}

// Label and value are separate texts matched by position, so both lists must come in layer order.
// The value is written for the reader with a leading zero, 0.3350000, although data-mse keeps the
// report's .3350000.
TEST(PlotChart, LayerRowsAreLabelled) {
  std::vector<SvgElement> all = Render(Parse(ReadTestData("tools/small_run.out")));
  std::vector<SvgElement> labels = WithClass(all, "layer-label");
  std::vector<SvgElement> values = WithClass(all, "layer-value");
  ASSERT_EQ(labels.size(), 2u);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(labels[0].text, "without hidden layer 1");
  EXPECT_EQ(values[0].text, "MSE 0.3350000");
  EXPECT_EQ(labels[1].text, "without hidden layer 2");
  EXPECT_EQ(values[1].text, "MSE 0.0702000");
}

// Room a label's text takes, from its own attributes: DejaVu Sans, the
// widest of the fonts the chart names, averages under 0.6 em a character
// on these texts (0.7 em in bold); glyphs reach 0.95 em above the baseline
// and 0.3 em below it.
struct Box {
  // SVG y grows downward, so y0 is the top edge and y1 the bottom one.
  double x0, y0, x1, y1;
  // Strict comparisons let boxes touch: spans 0 to 10 and 10 to 20 do not overlap. Contains counts
  // the edges as inside, so the point 10 lies in both.
  bool Overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  bool Contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// For example, "Nreq = 16" has 9 characters; at font size 10, not bold, it is reckoned 54 units
// wide, from 9.5 above its baseline to 3 below. The length is counted in bytes, so a text with
// multi-byte characters comes out wider than it is.
Box TextBox(const SvgElement& t) {
  double size = t.Num("font-size");
  bool bold = t.attrs.count("font-weight") && t.attrs.at("font-weight") == "bold";
  double width = static_cast<double>(t.text.size()) * size * (bold ? 0.7 : 0.6);
  // SVG anchors text at its start when the attribute is absent. For "end" the text lies left of x,
  // and for "middle" half of it does.
  std::string anchor = t.attrs.count("text-anchor") ? t.attrs.at("text-anchor") : "start";
  double x = t.Num("x") - (anchor == "end" ? width : anchor == "middle" ? width / 2 : 0);
  return {x, t.Num("y") - 0.95 * size, x + width, t.Num("y") + 0.3 * size};
}

// Every marker drawn, as its bounding box.
std::vector<Box> Markers(const std::vector<SvgElement>& all) {
  std::vector<Box> out;
  for (const SvgElement& p : WithClass(all, "point")) {
    // The half size of the marker: 4 units for a circle, 6 for the other shapes. The box is built
    // around data-x and data-y, which saves reading the geometry of each shape.
    double r = p.name == "circle" ? 4 : 6;
    out.push_back(
        {p.Num("data-x") - r, p.Num("data-y") - r, p.Num("data-x") + r, p.Num("data-y") + r});
  }
  // The ring is larger than a point by its own radius, so a label that clears the marker inside
  // could still cover the ring.
  for (const SvgElement& ring : WithClass(all, "nreq")) {
    double r = ring.Num("r");
    out.push_back({ring.Num("cx") - r, ring.Num("cy") - r, ring.Num("cx") + r, ring.Num("cy") + r});
  }
  return out;
}

// Does the curve pass through b? Each segment is walked in steps of at most
// half a unit.
bool CurveCrosses(const std::vector<SvgElement>& all, const Box& b) {
  // A row of asterisks splits the line, so there may be several curves. A curve with a single
  // point has no segment and crosses nothing.
  for (const SvgElement& c : WithClass(all, "curve")) {
    std::vector<std::pair<double, double>> pts;
    std::istringstream in(c.attrs.at("points"));
    double x = 0, y = 0;
    // Takes the comma between x and y, which the number extraction would otherwise stop at.
    char comma = 0;
    while (in >> x >> comma >> y) pts.push_back({x, y});
    for (size_t i = 1; i < pts.size(); ++i) {
      auto [xa, ya] = pts[i - 1];
      auto [xb, yb] = pts[i];
      // Counts along the longer axis: a segment 10 across and 3 down gets 21 steps of about 0.48
      // units in x. The added 1 keeps the count above zero when both ends coincide, so the
      // division below holds.
      int steps = static_cast<int>(2 * std::max(std::abs(xb - xa), std::abs(yb - ya))) + 1;
      for (int k = 0; k <= steps; ++k) {
        double f = static_cast<double>(k) / steps;
        if (b.Contains(xa + f * (xb - xa), ya + f * (yb - ya))) return true;
      }
    }
  }
  return false;
}

// The golden runs' reports, plotted with the max MSE they were answered
// with: no label covers another label or a marker, the Nreq label and the
// values of rows above the axis keep off the curve too, and each layer
// label sits beside its diamond or is joined to it by a leader line.
TEST(PlotChart, LabelsOfRealReportsKeepClear) {
  // Each max MSE is given as a number for the scale and as a text for the label, and the two must
  // agree.
  const std::vector<std::pair<std::string, MaxMse>> runs = {
      {"diabetes/expected/Vorlix.out", {0.1228, "0.1228"}},
      {"diabetes2/expected/Vorlix.out", {0.1177, "0.1177"}},
      {"diabetes_pruned/expected/Vorlix.out", {0.21, "0.21"}},
      {"diabetes2_pruned/expected/Vorlix.out", {0.8, "0.8"}},
      {"small3/expected/Vorlix.out", {0.03, "0.03"}},
      {"small4/expected/Vorlix.out", {0.0425, "0.0425"}},
      {"dead_unit/expected/Vorlix.out", {0.02, "0.02"}},
      {"tools/small_run.out", {0.02, "0.02"}},
  };
  for (const auto& [path, max] : runs) {
    SCOPED_TRACE(path);
    std::vector<SvgElement> all = Render(Parse(ReadTestData(path)), max);
    std::vector<SvgElement> labels;
    // Tick labels, the legend and the subtitle are not among these classes, so the test makes no
    // statement about them.
    for (const char* c : {"nreq-label", "layer-label", "layer-value", "above-label",
                          "original-label", "max-mse-label", "panel-title"}) {
      std::vector<SvgElement> some = WithClass(all, c);
      labels.insert(labels.end(), some.begin(), some.end());
    }
    // Without this, a report whose required number was not drawn would pass with one label less to
    // check.
    ASSERT_EQ(WithClass(all, "nreq-label").size(), 1u);
    const Box canvas{0, 0, all.front().Num("width"), all.front().Num("height")};
    std::vector<Box> markers = Markers(all);
    for (size_t i = 0; i < labels.size(); ++i) {
      Box a = TextBox(labels[i]);
      SCOPED_TRACE(labels[i].text);
      // Two opposite corners inside the canvas put the whole box inside it.
      EXPECT_TRUE(canvas.Contains(a.x0, a.y0) && canvas.Contains(a.x1, a.y1));
      // Overlap is symmetric, so starting at i + 1 checks each pair once and keeps a label from
      // being compared with itself.
      for (size_t j = i + 1; j < labels.size(); ++j) {
        EXPECT_FALSE(a.Overlaps(TextBox(labels[j]))) << "covers " << labels[j].text;
      }
      for (const Box& m : markers)
        EXPECT_FALSE(a.Overlaps(m)) << "covers the marker at " << m.x0 << "," << m.y0;
      // The other labels may touch the curve; they are held just to the checks above.
      if (labels[i].HasClass("nreq-label") || labels[i].HasClass("above-label")) {
        EXPECT_FALSE(CurveCrosses(all, a));
      }
    }
    // Every row above the axis has its value written under it.
    std::vector<SvgElement> above_labels = WithClass(all, "above-label");
    // Takes cut rows alone: a layer row above the axis has its value in its own layer-value text
    // instead.
    std::vector<SvgElement> above;
    for (const SvgElement& p : WithClass(all, "cut")) {
      if (p.HasClass("above")) above.push_back(p);
    }
    // Labels and markers are paired by index from here on, so unequal counts must stop the test.
    // The unit count then confirms that each pair belongs to the same row.
    ASSERT_EQ(above_labels.size(), above.size());
    for (size_t i = 0; i < above.size(); ++i) {
      EXPECT_EQ(above_labels[i].attrs.at("data-nh"), above[i].attrs.at("data-nh"));
      // Under the triangle or beside it.
      Box b = TextBox(above_labels[i]);
      // The label's span must come within 10 units of the marker's x. A label from x + 8 to x + 60
      // passes, one that starts at x + 12 does not.
      EXPECT_LE(b.x0, above[i].Num("data-x") + 10);
      EXPECT_GE(b.x1, above[i].Num("data-x") - 10);
      EXPECT_GT(above_labels[i].Num("y"), above[i].Num("data-y"));
    }
    std::vector<SvgElement> diamonds = WithClass(all, "layer");
    std::vector<SvgElement> layer_labels = WithClass(all, "layer-label");
    std::vector<SvgElement> layer_values = WithClass(all, "layer-value");
    std::vector<SvgElement> leaders = WithClass(all, "layer-leader");
    ASSERT_EQ(diamonds.size(), layer_labels.size());
    ASSERT_EQ(diamonds.size(), layer_values.size());
    for (size_t i = 0; i < diamonds.size(); ++i) {
      Box first = TextBox(layer_labels[i]);
      Box second = TextBox(layer_values[i]);
      // Joins the two lines of text into one box. The label is the upper line and the value the
      // lower one, so the top comes from the first and the bottom from the second, while the sides
      // take the wider of both.
      Box b{std::min(first.x0, second.x0), first.y0, std::max(first.x1, second.x1), second.y1};
      double x = diamonds[i].Num("data-x");
      double y = diamonds[i].Num("data-y");
      // Beside the diamond means two things: the text meets the diamond's height of 6 units either
      // way, and its nearer side is at most 14 units from the centre. Text 14 to 120 units to the
      // right passes.
      bool level =
          b.y1 >= y - 6 && b.y0 <= y + 6 && std::min(std::abs(b.x0 - x), std::abs(b.x1 - x)) <= 14;
      // A leader has its first end at the diamond, within 8 units of the centre, and its second
      // within 4 units of the text. Leaders are searched rather than indexed, since a label beside
      // its diamond needs none.
      bool joined = std::any_of(leaders.begin(), leaders.end(), [&](const SvgElement& l) {
        Box near_label{b.x0 - 4, b.y0 - 4, b.x1 + 4, b.y1 + 4};
        return std::hypot(l.Num("x1") - x, l.Num("y1") - y) <= 8 &&
               near_label.Contains(l.Num("x2"), l.Num("y2"));
      });
      EXPECT_TRUE(level || joined) << layer_labels[i].text << " is apart from its diamond";
    }
  }
}

// The line of the original MSE comes from the report and stays whether or not a max MSE is given.
TEST(PlotChart, MaxLineOnlyWhenGiven) {
  std::vector<SvgElement> all = Render(Parse(ReadTestData("tools/small_run.out")));
  EXPECT_TRUE(WithClass(all, "max-mse").empty());
  EXPECT_EQ(WithClass(all, "original").size(), 1u);
}

// The axis runs from the original MSE, .0123, which is just under the lowest row, to 3 x 0.5 =
// 1.5. All three rows lie inside that range, so their heights can be checked without a filter.
TEST(PlotChart, WideRangeUsesLogScale) {
  std::vector<SvgElement> all = Render(Parse(ReportWith("      .0123000",
                                                        {
                                                            "       .9000000    0        0       0",
                                                            "       .3100000    1        0       1",
                                                            "       .0123100    2        0       2",
                                                        })),
                                       MaxMse{0.5, "0.5"});
  ASSERT_EQ(all.front().attrs.at("data-scale"), "log");  // 1.5 / 0.0123 > 10
  std::vector<std::pair<double, double>> ys;
  for (const SvgElement& p : WithClass(all, "point")) ys.push_back({Mse(p), p.Num("data-y")});
  ys.push_back({0.0123, WithClass(all, "original")[0].Num("y1")});
  ys.push_back({0.5, WithClass(all, "max-mse")[0].Num("y1")});
  // A logarithm of another base would do as well, since it differs by a constant factor that the
  // slope takes up.
  ExpectAffine(ys, [](double v) { return std::log10(v); });
  std::vector<std::string> labels;
  for (const SvgElement& e : WithClass(all, "tick")) {
    // Both axes use the class "tick"; the class "y" picks out the MSE axis. Of the steps 1, 2 and
    // 5 in each decade, 0.01 and 2 fall outside 0.0123 to 1.5.
    if (e.HasClass("y")) labels.push_back(e.text);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"0.02", "0.05", "0.1", "0.2", "0.5", "1"}));
}

// The frame of the plot (the first rectangle drawn with a stroke).
Box PlotFrame(const std::vector<SvgElement>& all) {
  // Depends on drawing order: another stroked rectangle placed before the frame would be taken for
  // it. If none is found the test is marked as failed and an empty box returned, as a
  // value-returning function cannot use ASSERT.
  for (const SvgElement& e : all) {
    if (e.name == "rect" && e.attrs.count("stroke")) {
      return {e.Num("x"), e.Num("y"), e.Num("x") + e.Num("width"), e.Num("y") + e.Num("height")};
    }
  }
  ADD_FAILURE() << "no plot frame";
  return {};
}

// One table with its limit, and the scale name and axis ends expected for it. The ends are
// compared as text, so they also fix how the chart prints them.
struct RangeCase {
  const char* name;
  std::string original;  // the F14.7 field
  std::vector<std::string> rows;
  std::optional<MaxMse> max;
  const char* scale;
  const char* low;
  const char* high;
};

// The MSE axis runs from the smallest value drawn to 3 times the larger of
// the max MSE and the original MSE; it is logarithmic when that is more
// than a factor of 10 (counted from the smallest value above 0).
TEST(PlotChart, MseAxisRunsFromTheSmallestRowToThreeTimesTheLimit) {
  // In the first case 3 x 0.1228 = 0.3684, and 0.3684 / 0.1169925 is about 3.1, hence linear. The
  // boundary cases give 0.3 / 0.03 = 10, still linear, and 0.3 / 0.029 = 10.3, logarithmic. With a
  // zero row the ratio uses the next larger value: 0.6 / 0.2 = 3 stays linear from 0, while 0.15 /
  // 0.001 = 150 needs a logarithm, which has no place for 0.
  const std::vector<RangeCase> cases = {
      {"max above original",
       "      .1169925",
       {"       .5285583    0        0       0", "      7.2850690    1        0       1",
        "       .1169925    2        0       2"},
       MaxMse{0.1228, "0.1228"},
       "linear",
       "0.1169925",
       "0.3684"},
      {"original above max, max the smallest",
       "      .2000000",
       {"       .5000000    0        0       0", "       .2000000    1        0       1"},
       MaxMse{0.1, "0.1"},
       "linear",
       "0.1",
       "0.6"},
      {"no max",
       "      .0500000",
       {"      1.0000000    0        0       0", "       .0500000    1        0       1"},
       std::nullopt,
       "linear",
       "0.05",
       "0.15"},
      {"exactly a factor of 10",
       "      .1000000",
       {"       .0300000    0        0       0", "       .1000000    1        0       1"},
       std::nullopt,
       "linear",
       "0.03",
       "0.3"},
      {"more than a factor of 10",
       "      .1000000",
       {"       .0290000    0        0       0", "       .1000000    1        0       1"},
       std::nullopt,
       "log",
       "0.029",
       "0.3"},
      {"a zero row, linear from 0",
       "      .0000000",
       {"       .4000000    0        0       0", "       .0000000    1        0       1"},
       MaxMse{0.2, "0.2"},
       "linear",
       "0",
       "0.6"},
      {"a zero row below a log axis",
       "      .0010000",
       {"       .5000000    0        0       0", "       .0000000    1        0       1",
        "       .0010000    2        0       2"},
       MaxMse{0.05, "0.05"},
       "log",
       "0.001",
       "0.15"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SvgElement> all = Render(Parse(ReportWith(c.original, c.rows)), c.max);
    const SvgElement& svg = all.front();
    EXPECT_EQ(svg.attrs.at("data-scale"), c.scale);
    EXPECT_EQ(svg.attrs.at("data-mse-low"), c.low);
    EXPECT_EQ(svg.attrs.at("data-mse-high"), c.high);
    // Rows above the range sit on the top edge, rows of 0 below a log
    // range on the bottom edge, every other row strictly between them.
    Box frame = PlotFrame(all);
    double high = std::stod(c.high);
    for (const SvgElement& p : WithClass(all, "cut")) {
      SCOPED_TRACE("Nh " + p.attrs.at("data-nh"));
      double mse = Mse(p);
      EXPECT_EQ(p.HasClass("above"), mse > high);
      // A zero row is an ordinary point on a linear axis. The scale is turned into a string so
      // that the contents are compared and not the pointers.
      EXPECT_EQ(p.HasClass("zero"), mse == 0 && std::string(c.scale) == "log");
      if (p.HasClass("above")) {
        EXPECT_EQ(p.Num("data-y"), frame.y0);
      } else if (p.HasClass("zero")) {
        EXPECT_EQ(p.Num("data-y"), frame.y1);
      } else {
        EXPECT_GT(p.Num("data-y"), frame.y0);
        // This holds for the smallest row too: in the first case .1169925 is the low end of the
        // axis itself, yet its marker must stay clear of the bottom edge. The frame therefore
        // reaches a little below the low end.
        EXPECT_LT(p.Num("data-y"), frame.y1);
      }
    }
  }
}

// Each row above the axis is labelled with its value, three digits.
TEST(PlotChart, RowsAboveTheAxisShowTheirValue) {
  // The axis ends at 3 x 0.1228 = 0.3684, so the row shown as 0.371 is barely above it. The digits
  // are significant ones, which gives 7.29 two decimals and 0.371 three.
  std::vector<SvgElement> all =
      Render(Parse(ReadTestData("diabetes/expected/Vorlix.out")), MaxMse{0.1228, "0.1228"});
  std::vector<std::string> want = {"0.529", "7.29",  "0.518", "0.567", "0.534",
                                   "0.485", "0.471", "0.478", "0.419", "0.371"};
  std::vector<std::string> got;
  for (const SvgElement& e : WithClass(all, "above-label")) got.push_back(e.text);
  EXPECT_EQ(got, want);
}

// The layer-removal rows stand apart from the curve, right of the plot,
// on the same MSE scale: the first-layer row of the pruning run has the
// MSE of the row without kept units, and the same height.
TEST(PlotChart, LayerRowsStandApartOnTheSameScale) {
  std::vector<SvgElement> all =
      Render(Parse(ReadTestData("diabetes_pruned/expected/Vorlix.out")), MaxMse{0.21, "0.21"});
  Box frame = PlotFrame(all);
  std::vector<SvgElement> layers = WithClass(all, "layer");
  ASSERT_EQ(layers.size(), 1u);
  const SvgElement cut0 = WithClass(all, "cut")[0];
  ASSERT_EQ(cut0.attrs.at("data-mse"), layers[0].attrs.at("data-mse"));
  // If both rows were above the axis they would share the top edge whatever their values, and the
  // equal heights below would prove nothing.
  EXPECT_FALSE(layers[0].HasClass("above"));
  EXPECT_EQ(layers[0].Num("data-y"), cut0.Num("data-y"));
  // The margin of 6 is the diamond's half width, so the whole marker clears the frame and not just
  // its centre.
  EXPECT_GT(layers[0].Num("data-x"), frame.x1 + 6);
  for (const SvgElement& p : WithClass(all, "cut")) EXPECT_LT(p.Num("data-x"), frame.x1);
  EXPECT_EQ(WithClass(all, "layer-label")[0].text, "without hidden layer 1");
}

// Every marker has a tooltip: its row's counts and MSE.
TEST(PlotChart, EveryPointHasATooltip) {
  std::vector<SvgElement> all = Render(Parse(ReadTestData("tools/small_run.out")));
  const std::vector<std::string> want = {
      "Nh1 = 0, Nh2 = 0, Nh = 0, MSE = 0.4812500",
      "Nh1 = 1, Nh2 = 0, Nh = 1, MSE = 0.2051000",
      "Nh1 = 1, Nh2 = 1, Nh = 2, MSE = 0.0634000",
      "Nh1 = 2, Nh2 = 1, Nh = 3, MSE = 0.0187000",
      "Nh1 = 3, Nh2 = 1, Nh = 4, MSE = 0.0131000",
      "Nh1 = 3, Nh2 = 2, Nh = 5, MSE = 0.0123457",
      "without hidden layer 1: Nh1 = 3, Nh2 = 2, Nh = 5, MSE = 0.3350000",
      "without hidden layer 2: Nh1 = 3, Nh2 = 2, Nh = 5, MSE = 0.0702000",
  };
  std::vector<std::string> got;
  // The title is a child of its marker, so it is the next element in the flat list. The bound i +
  // 1 keeps that look ahead inside the list.
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    if (!all[i].HasClass("point")) continue;
    EXPECT_EQ(all[i + 1].name, "title");
    got.push_back(all[i + 1].text);
  }
  EXPECT_EQ(got, want);
}

// With an original MSE of 0 and no max MSE, three times the limit is 0 as well. The test asks just
// that such a report is still drawn, on a linear scale.
TEST(PlotChart, ZeroMseKeepsALinearScale) {
  std::vector<SvgElement> all =
      Render(Parse(ReportWith("      .0000000", {
                                                    "       .5000000    0        0       0",
                                                    "       .0000000    1        0       1",
                                                })));
  EXPECT_EQ(all.front().attrs.at("data-scale"), "linear");
}

// The row of asterisks has no value to place, so it goes above all the others and the line is not
// drawn through it.
TEST(PlotChart, OverflowRowsSitOnTheTopEdgeAndBreakTheLine) {
  std::vector<SvgElement> all =
      Render(Parse(ReportWith("      .2000000", {
                                                    "       .5000000    0        0       0",
                                                    " **************    1        0       1",
                                                    "       .0200000    2        0       2",
                                                    "       .0100000    3        0       3",
                                                })));
  std::vector<SvgElement> points = WithClass(all, "point");
  ASSERT_EQ(points.size(), 4u);
  EXPECT_TRUE(points[1].HasClass("overflow"));
  EXPECT_EQ(points[1].attrs.at("data-mse"), "overflow");
  for (size_t i : {0u, 2u, 3u}) {
    EXPECT_FALSE(points[i].HasClass("overflow"));
    EXPECT_LT(points[1].Num("data-y"), points[i].Num("data-y"));
  }
  std::vector<SvgElement> curves = WithClass(all, "curve");
  // The break leaves one curve with the first row alone and another with the last two. The single
  // point still gets a curve element of its own.
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].attrs.at("points"),
            points[0].attrs.at("data-x") + "," + points[0].attrs.at("data-y") + " ");
  // The texts of all elements are joined so that the check does not depend on where the note
  // stands.
  std::string legend;
  for (const SvgElement& e : all) legend += e.text;
  EXPECT_NE(legend.find("MSE too large to show (asterisks)"), std::string::npos);
}

TEST(PlotChart, HostileNamesMakeValidXml) {
  plot::Report r = Parse(ReadTestData("tools/small_run.out"));
  // The length of 29 bytes is given because the name holds a zero byte; without it the string
  // would end after the "n".
  r.structure_file =
      std::string("n\0e\x1b[31m\x7f\x80\xC3(\xED\xA0\x80\xEF\xBF\xBE&<]]>\xC2\x9F.str", 29);
  std::string svg = RenderChart(r, std::nullopt);
  std::string where;
  EXPECT_TRUE(IsXmlText(svg, &where)) << where;
  // Some control characters become visible symbols, bytes that cannot stand in the XML become
  // U+FFFD, and markup characters are escaped. The comma after the name shows that nothing behind
  // the zero byte was lost.
  EXPECT_NE(svg.find("structure file n\u2400e\u241b[31m\u2421\uFFFD\uFFFD(\uFFFD\uFFFD\uFFFD\uFFFD"
                     "&amp;&lt;]]&gt;\uFFFD.str,"),
            std::string::npos);
  bool nested = false;
  ReadSvg(svg, &nested);
  EXPECT_TRUE(nested);
}

// A name longer than a line of the subtitle is shown whole on lines of its
// own that fit the canvas, and the chart moves down below them.
TEST(PlotChart, LongNamesAreShownWhole) {
  plot::Report r = Parse(ReadTestData("tools/small_run.out"));
  std::string name;
  // The first part offers a slash every few characters. The 400 letters after it have none, so the
  // chart must also be able to cut a name where there is no natural break.
  for (int i = 0; i < 300; ++i) name += "folder" + std::to_string(i) + "/";
  name += std::string(400, 'n') + ".str";
  r.structure_file = name;
  std::vector<SvgElement> all = Render(r);
  const SvgElement& svg = all.front();
  std::vector<std::string> lines;
  size_t first = 0;
  // Finds the subtitle by its text colour, which the title and other earlier texts must not share.
  while (!(all[first].name == "text" && all[first].attrs.count("fill") &&
           all[first].attrs.at("fill") == "#444"))
    ++first;
  lines.push_back(all[first].text);
  // Further lines of the subtitle are tspan elements right behind the text, and each moves down 16
  // units from the one before.
  for (size_t i = first + 1; all[i].name == "tspan"; ++i) {
    EXPECT_EQ(all[i].attrs.at("dy"), "16.00");
    lines.push_back(all[i].text);
  }
  std::string joined;
  for (const std::string& l : lines) {
    joined += l;
    // 0.6 of the font size per character, as the chart reckons.
    EXPECT_LE(90 + 13 * 0.6 * static_cast<double>(l.size()), svg.Num("width")) << l;
  }
  // The lines are joined with nothing between them, so a blank or hyphen added at a break, or a
  // character dropped there, would make this fail.
  EXPECT_EQ(joined.find("structure file " + name + ","), 0u);
  EXPECT_NE(joined.find("required number of hidden units 3"), std::string::npos);
  ASSERT_GT(lines.size(), 20u);
  // The first line takes its usual place, so only the others push the chart down: 31 lines would
  // add 16 x 30 = 480 to the usual height of 620.
  double drop = 16 * static_cast<double>(lines.size() - 1);
  EXPECT_EQ(svg.Num("height"), 620 + drop);
  // The subtitle takes up lines.size() elements from first on, so this is the element right after
  // it, the group that holds the chart. Its shift must equal the added height.
  const SvgElement& group = all[first + lines.size()];
  EXPECT_EQ(group.attrs.at("transform"),
            "translate(0," + std::to_string(static_cast<int>(drop)) + ".00)");
}

TEST(PlotChart, TextFromTheReportIsEscaped) {
  plot::Report r = Parse(ReadTestData("tools/small_run.out"));
  r.structure_file = "a&b<c>.str";
  std::string svg = RenderChart(r, std::nullopt);
  EXPECT_NE(svg.find("a&amp;b&lt;c&gt;.str"), std::string::npos);
  // The escaped name reads "a&amp;b", which does not contain "a&b", so a hit here means a raw copy
  // of the name somewhere in the file.
  EXPECT_EQ(svg.find("a&b"), std::string::npos);
}

}  // namespace
}  // namespace vorlix::plot
