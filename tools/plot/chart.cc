// chart.cc: lays out the pruning-table chart and writes it as SVG text.
// Geometry first (scales, positions), then the elements in drawing order.
#include "tools/plot/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "tools/plot/axis.h"
#include "tools/plot/layout.h"
#include "tools/plot/xml_text.h"

namespace vorlix::plot {
namespace {

// Canvas and plot area, in SVG user units.
constexpr double kLeft = 90;
constexpr double kRight = 640;
constexpr double kTop = 84;  // leaves room for the Nreq label above the plot
constexpr double kBottom = 484;
constexpr double kInset = 18;    // keeps end points off the frame sideways
constexpr double kYInset = 14;   // keeps the ends of the MSE range off the top and bottom edges
constexpr double kAboveTop = 3;  // the top of the MSE axis: this times max(max MSE, original MSE)
// The panel of the layer-removal rows, right of the plot.
constexpr double kPanelLeft = 660;
constexpr double kPanelRight = 862;
constexpr double kDiamondX = kPanelLeft + 18;
constexpr double kDiamondStep = 16;
constexpr double kLabelGap = 15;  // least spacing of stacked level labels
constexpr double kLayerFont = 11;
constexpr double kLayerBlock = 30;  // least spacing of the two-line layer labels
constexpr double kAboveFont = 11;

constexpr const char* kCurveColour = "#1f5fa8";
constexpr const char* kValidationColour = "#2a8a3e";
constexpr const char* kValidationDash = "6 3";
constexpr const char* kOriginalColour = "#555555";
constexpr const char* kMaxColour = "#e07000";
constexpr const char* kChosenColour = "#c8102e";
constexpr const char* kLayerColour = "#7b3fa0";
// A white outline under label text keeps it legible where it crosses lines.
constexpr const char* kHalo =
    " stroke=\"white\" stroke-width=\"4\" stroke-linejoin=\"round\" paint-order=\"stroke\"";

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Enough digits to give a value back exactly, for the data-* attributes.
std::string Precise(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The table's text has no zero before the point: ".0123456" reads 0.0123456.
std::string Readable(const Mse& mse) {
  if (!mse.value) return "overflow";
  const std::string& t = mse.text;
  if (t.starts_with(".")) return "0" + t;
  if (t.starts_with("-.")) return "-0" + t.substr(1);
  return t;
}

// Three significant digits, for the labels of rows above the axis.
std::string Short(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

bool HasPanel(const ChartInput& in) {
  return std::any_of(in.rows.begin(), in.rows.end(),
                     [](const ChartRow& r) { return r.removed_layer != 0; });
}

bool HasValidation(const ChartInput& in) {
  return std::any_of(in.rows.begin(), in.rows.end(),
                     [](const ChartRow& r) { return r.validation_mse.has_value(); });
}

// The two curves a row's MSE can be on.
enum class Series { kTraining, kValidation };
constexpr Series kBothSeries[] = {Series::kTraining, Series::kValidation};

// The row's MSE on the series, or none.
const Mse* MseOn(const ChartRow& row, Series series) {
  if (series == Series::kTraining) return &row.mse;
  return row.validation_mse ? &*row.validation_mse : nullptr;
}

const char* SeriesColour(Series series) {
  return series == Series::kTraining ? kCurveColour : kValidationColour;
}

// Where the level labels start, and the canvas around everything.
double LevelLabelX(bool panel) { return (panel ? kPanelRight : kRight) + 8; }
double Width(bool panel) { return LevelLabelX(panel) + 170; }
constexpr double kHeight = 620;

// Where a value sits against the MSE axis.
enum class Where { kIn, kAbove, kOverflow, kZero };

struct Scales {
  Axis x;
  Axis y;
  bool panel = false;
  double X(double nh) const {
    return kLeft + kInset + x.Fraction(nh) * (kRight - kLeft - 2 * kInset);
  }
  Where Place(const Mse& mse) const {
    if (!mse.value) return Where::kOverflow;
    if (*mse.value > y.High()) return Where::kAbove;
    if (*mse.value < y.Low() || (y.log && *mse.value <= 0)) return Where::kZero;
    return Where::kIn;
  }
  double Y(double v) const {
    if (v > y.High()) return kTop;
    if (v < y.Low() || (y.log && v <= 0)) return kBottom;
    return kBottom - kYInset - y.Fraction(v) * (kBottom - kTop - 2 * kYInset);
  }
  double Y(const Mse& mse) const { return mse.value ? Y(*mse.value) : kTop; }
};

// The MSE axis runs from the smallest value drawn to kAboveTop times the
// largest of the limit and the original MSEs; log when that is more than a
// factor of 10, counted from the smallest value above 0.
Scales MakeScales(const ChartInput& in) {
  std::vector<double> values;
  int max_nh = 0;
  for (const ChartRow& row : in.rows) {
    if (row.removed_layer == 0) max_nh = std::max(max_nh, row.nh);
    if (row.mse.value) values.push_back(*row.mse.value);
    if (row.validation_mse && row.validation_mse->value)
      values.push_back(*row.validation_mse->value);
  }
  double reference = 0;
  if (in.original.value) {
    values.push_back(*in.original.value);
    reference = *in.original.value;
  }
  if (in.original_validation && in.original_validation->value) {
    values.push_back(*in.original_validation->value);
    reference = std::max(reference, *in.original_validation->value);
  }
  if (in.limit) {
    values.push_back(in.limit->value);
    reference = std::max(reference, in.limit->value);
  }
  Scales s;
  s.panel = HasPanel(in);
  s.x = CountAxis(max_nh);
  if (values.empty()) {
    s.y = LinearAxis(0, 1);
    return s;
  }
  double lo = *std::min_element(values.begin(), values.end());
  double top =
      reference > 0 ? kAboveTop * reference : *std::max_element(values.begin(), values.end());
  double lowest_positive = 0;
  for (double v : values) {
    if (v > 0 && (lowest_positive == 0 || v < lowest_positive)) lowest_positive = v;
  }
  // A range of exactly a factor of 10, up to the rounding of the decimal
  // values it comes from, stays linear.
  if (lowest_positive > 0 && top > 10 * lowest_positive * (1 + 1e-9)) {
    s.y = LogAxis(lowest_positive, top);
  } else {
    s.y = LinearAxis(lo, top);
  }
  return s;
}

// The row's values on the marker of its MSE on the series.
std::string RowData(const ChartRow& row, Series series) {
  const Mse& mse = *MseOn(row, series);
  std::string d;
  if (row.has_counts) {
    d += " data-nh=\"" + std::to_string(row.nh) + "\" data-nh1=\"" + std::to_string(row.nh1) +
         "\" data-nh2=\"" + std::to_string(row.nh2) + "\"";
  }
  d += " data-mse=\"" + XmlText(mse.value ? mse.text : "overflow") + "\"";
  if (row.removed_layer != 0) d += " data-layer=\"" + std::to_string(row.removed_layer) + "\"";
  return d;
}

std::string Centre(double x, double y) {
  return " data-x=\"" + Num(x) + "\" data-y=\"" + Num(y) + "\"";
}

std::string Without(const ChartRow& row) {
  return "without hidden layer " + std::to_string(row.removed_layer);
}

std::string Shown(const Mse& mse) {
  return mse.value ? Readable(mse) : mse.text + " (too large to show)";
}

// The tooltip a viewer shows over a row's markers: its counts, its MSE and
// its validation MSE where it has one.
std::string Tooltip(const ChartRow& row) {
  std::string t;
  if (row.has_counts) {
    t = "Nh1 = " + std::to_string(row.nh1) + ", Nh2 = " + std::to_string(row.nh2) +
        ", Nh = " + std::to_string(row.nh) + ", ";
  }
  t += "MSE = " + Shown(row.mse);
  if (row.validation_mse) t += ", validation MSE = " + Shown(*row.validation_mse);
  if (row.removed_layer != 0) t = Without(row) + ": " + t;
  return "<title>" + XmlText(t) + "</title>";
}

std::string Triangle(double x, double y, double r, bool up) {
  double tip = up ? y - r : y + r;
  double base = up ? y + r * 0.8 : y - r * 0.8;
  return "M" + Num(x) + "," + Num(tip) + " L" + Num(x + r) + "," + Num(base) + " L" + Num(x - r) +
         "," + Num(base) + " Z";
}

std::string Square(double x, double y, double r) {
  return "M" + Num(x - r) + "," + Num(y - r) + " L" + Num(x + r) + "," + Num(y - r) + " L" +
         Num(x + r) + "," + Num(y + r) + " L" + Num(x - r) + "," + Num(y + r) + " Z";
}

std::string Diamond(double x, double y, double r) {
  return "M" + Num(x) + "," + Num(y - r) + " L" + Num(x + r) + "," + Num(y) + " L" + Num(x) + "," +
         Num(y + r) + " L" + Num(x - r) + "," + Num(y) + " Z";
}

std::string HLine(double x0, double x1, double y, const std::string& rest) {
  return "<line x1=\"" + Num(x0) + "\" x2=\"" + Num(x1) + "\" y1=\"" + Num(y) + "\" y2=\"" +
         Num(y) + "\"" + rest + "/>\n";
}

void Grid(std::string& out, const Scales& s) {
  out += "<g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
  for (const Tick& t : s.y.ticks) {
    std::string colour = t.label.empty() ? " stroke=\"#f2f2f2\"" : "";
    out += HLine(kLeft, kRight, s.Y(t.value), colour);
    if (s.panel) out += HLine(kPanelLeft, kPanelRight, s.Y(t.value), colour);
  }
  for (const Tick& t : s.x.ticks) {
    if (t.label.empty()) continue;
    out += "<line y1=\"" + Num(kTop) + "\" y2=\"" + Num(kBottom) + "\" x1=\"" + Num(s.X(t.value)) +
           "\" x2=\"" + Num(s.X(t.value)) + "\"/>\n";
  }
  out += "</g>\n";
}

std::string Frame(double x0, double x1) {
  return "<rect x=\"" + Num(x0) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(x1 - x0) +
         "\" height=\"" + Num(kBottom - kTop) + "\" fill=\"none\" stroke=\"#333\"/>\n";
}

void Axes(std::string& out, const Scales& s, bool validation) {
  out += Frame(kLeft, kRight);
  out += "<g class=\"y-ticks\" font-size=\"12\" text-anchor=\"end\">\n";
  for (const Tick& t : s.y.ticks) {
    double y = s.Y(t.value);
    double len = t.label.empty() ? 3 : 6;
    out += HLine(kLeft - len, kLeft, y, " stroke=\"#333\"");
    if (!t.label.empty()) {
      out += "<text class=\"tick y\" data-value=\"" + t.label + "\" x=\"" + Num(kLeft - 9) +
             "\" y=\"" + Num(y + 4) + "\">" + t.label + "</text>\n";
    }
  }
  out += "</g>\n<g class=\"x-ticks\" font-size=\"12\" text-anchor=\"middle\">\n";
  for (const Tick& t : s.x.ticks) {
    double x = s.X(t.value);
    double len = t.label.empty() ? 3 : 6;
    out += "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x) + "\" y1=\"" + Num(kBottom) + "\" y2=\"" +
           Num(kBottom + len) + "\" stroke=\"#333\"/>\n";
    if (!t.label.empty()) {
      out += "<text class=\"tick x\" data-value=\"" + t.label + "\" x=\"" + Num(x) + "\" y=\"" +
             Num(kBottom + 20) + "\">" + t.label + "</text>\n";
    }
  }
  out += "</g>\n";
  double mid_x = (kLeft + kRight) / 2;
  double mid_y = (kTop + kBottom) / 2;
  out += "<text x=\"" + Num(mid_x) + "\" y=\"" + Num(kBottom + 44) +
         "\" text-anchor=\"middle\" font-size=\"14\">Nh, number of hidden units kept</text>\n";
  out += "<text transform=\"translate(26," + Num(mid_y) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"14\">" +
         (validation ? "MSE" : "Training MSE") +
         (s.y.log ? std::string(" (log scale)") : std::string()) + "</text>\n";
  if (s.panel) {
    out += Frame(kPanelLeft, kPanelRight);
    out += "<text class=\"panel-title\" x=\"" + Num((kPanelLeft + kPanelRight) / 2) + "\" y=\"" +
           Num(kTop - 12) +
           "\" text-anchor=\"middle\" font-size=\"12\" font-weight=\"bold\" fill=\"" +
           kLayerColour + "\">after removing a layer</text>\n";
  }
}

// Legend entries under the x axis, only for what the chart shows; a row
// that would run past the right edge wraps.
void Legend(std::string& out, const Scales& s, const ChartInput& in) {
  bool above = false;
  bool overflow = false;
  bool zero = false;
  for (const ChartRow& row : in.rows) {
    for (Series series : kBothSeries) {
      const Mse* mse = MseOn(row, series);
      if (!mse) continue;
      Where w = s.Place(*mse);
      above = above || w == Where::kAbove;
      overflow = overflow || w == Where::kOverflow;
      zero = zero || w == Where::kZero;
    }
  }
  using Swatch = std::function<std::string(double x, double y)>;
  auto dash = [](const char* colour, const char* pattern) -> Swatch {
    return [=](double x, double y) {
      return "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x + 26) + "\" y1=\"" + Num(y) + "\" y2=\"" +
             Num(y) + "\" stroke=\"" + colour + "\" stroke-width=\"1.6\" stroke-dasharray=\"" +
             pattern + "\"/>";
    };
  };
  auto triangle = [](bool up, bool filled) -> Swatch {
    return [=](double x, double y) {
      return "<path d=\"" + Triangle(x + 13, y, 6, up) + "\" fill=\"" +
             (filled ? kCurveColour : "white") + "\" stroke=\"" + kCurveColour +
             "\" stroke-width=\"1.8\"/>";
    };
  };
  std::vector<std::pair<Swatch, std::string>> entries;
  entries.push_back({[](double x, double y) {
                       return "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x + 26) + "\" y1=\"" +
                              Num(y) + "\" y2=\"" + Num(y) + "\" stroke=\"" + kCurveColour +
                              "\" stroke-width=\"2\"/><circle cx=\"" + Num(x + 13) + "\" cy=\"" +
                              Num(y) + "\" r=\"4\" fill=\"" + kCurveColour + "\"/>";
                     },
                     HasValidation(in) ? "training MSE" : "table rows"});
  if (HasValidation(in)) {
    entries.push_back({[](double x, double y) {
                         return "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x + 26) + "\" y1=\"" +
                                Num(y) + "\" y2=\"" + Num(y) + "\" stroke=\"" + kValidationColour +
                                "\" stroke-width=\"2\" stroke-dasharray=\"" + kValidationDash +
                                "\"/><path d=\"" + Square(x + 13, y, 3.5) + "\" fill=\"" +
                                kValidationColour + "\"/>";
                       },
                       "validation MSE"});
  }
  if (in.original.value) entries.push_back({dash(kOriginalColour, "7 4"), "original MSE"});
  if (in.original_validation && in.original_validation->value)
    entries.push_back({dash(kValidationColour, "7 4"), "original validation MSE"});
  if (in.limit) entries.push_back({dash(kMaxColour, "3 3"), in.limit->legend});
  if (in.chosen_nh) {
    entries.push_back({[](double x, double y) {
                         return "<circle cx=\"" + Num(x + 13) + "\" cy=\"" + Num(y) +
                                "\" r=\"7\" fill=\"none\" stroke=\"" + kChosenColour +
                                "\" stroke-width=\"2.2\"/>";
                       },
                       in.words.chosen_legend});
  }
  if (above) entries.push_back({triangle(true, true), "above the axis, value shown"});
  if (overflow) entries.push_back({triangle(true, false), "MSE too large to show (asterisks)"});
  if (zero) entries.push_back({triangle(false, true), "MSE .0000000 (bottom edge)"});
  double width = Width(s.panel);
  double x = kLeft;
  double y = kBottom + 78;
  out += "<g class=\"legend\">\n";
  for (const auto& [swatch, text] : entries) {
    double room = 34 + 6.8 * static_cast<double>(text.size());
    if (x > kLeft && x + room > width - 10) {
      x = kLeft;
      y += 22;
    }
    out += swatch(x, y) + "<text x=\"" + Num(x + 34) + "\" y=\"" + Num(y + 4) +
           "\" font-size=\"12\">" + text + "</text>\n";
    x += room + 22;
  }
  out += "</g>\n";
}

constexpr double kSubtitleFont = 13;  // as written in Heading
constexpr double kSubtitleLine = 16;  // the spacing of its lines

// A part of the subtitle cut into pieces of at most width characters, each
// piece ending after a '/' where one lies in its second half.
void CutInto(std::vector<std::string>& lines, const std::string& part, size_t width) {
  std::string_view rest = part;
  while (CharacterCount(rest) > width) {
    size_t end = 0;  // the byte just after the width'th character
    for (size_t chars = 0; chars < width; ++chars) {
      do ++end;
      while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80);
    }
    size_t slash = rest.substr(0, end).rfind('/');
    if (slash != std::string_view::npos && CharacterCount(rest.substr(0, slash)) >= width / 2)
      end = slash + 1;
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  lines.emplace_back(rest);
}

// The subtitle naming the network and the results, in lines that fit the
// canvas: its parts side by side as long as they fit, a part too long for a
// line of its own cut, so that a long name is shown whole.
std::vector<std::string> SubtitleLines(const ChartInput& in, double canvas_width) {
  std::vector<std::string> parts;
  if (!in.source.empty()) parts.push_back(Printable(in.source) + ",");
  std::string original = "original network: MSE " + Readable(in.original);
  if (in.original_validation) original += ", validation MSE " + Readable(*in.original_validation);
  parts.push_back(original + (in.chosen_nh ? ";" : ""));
  if (in.chosen_nh) parts.push_back(in.words.chosen_phrase + " " + std::to_string(*in.chosen_nh));
  size_t width = static_cast<size_t>((canvas_width - kLeft) / (0.6 * kSubtitleFont));
  std::vector<std::string> lines;
  for (const std::string& part : parts) {
    if (!lines.empty() && CharacterCount(lines.back()) + 1 + CharacterCount(part) <= width) {
      lines.back() += " " + part;
    } else {
      CutInto(lines, part, width);
    }
  }
  return lines;
}

// Title, and the subtitle's lines.
void Heading(std::string& out, const std::vector<std::string>& subtitle, bool validation) {
  const std::string title =
      std::string(validation ? "Training and validation MSE" : "Training MSE") +
      " against the number of hidden units";
  out += "<title>" + title + "</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += "<text x=\"" + Num(kLeft) + "\" y=\"30\" font-size=\"18\" font-weight=\"bold\">" + title +
         "</text>\n";
  out += "<text x=\"" + Num(kLeft) + "\" y=\"52\" font-size=\"13\" fill=\"#444\">" +
         XmlText(subtitle.front());
  for (size_t i = 1; i < subtitle.size(); ++i) {
    out += "<tspan x=\"" + Num(kLeft) + "\" dy=\"" + Num(kSubtitleLine) + "\">" +
           XmlText(subtitle[i]) + "</tspan>";
  }
  out += "</text>\n";
}

// A text label that may be moved to keep clear of its neighbours.
struct Label {
  double y;
  std::string svg_before_y;  // element text up to the y attribute
  std::string svg_after_y;
};

// Spreads labels downwards to gap apart, then back up from the bottom.
void Spread(std::vector<Label>& labels, double gap, double top, double bottom) {
  std::sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.y < b.y; });
  for (size_t i = 0; i < labels.size(); ++i) {
    double least = i == 0 ? top : labels[i - 1].y + gap;
    labels[i].y = std::max(labels[i].y, least);
  }
  for (size_t i = labels.size(); i-- > 0;) {
    double most = i + 1 == labels.size() ? bottom : labels[i + 1].y - gap;
    labels[i].y = std::min(labels[i].y, most);
  }
}

// The original's MSEs and the limit as horizontal lines across the plot
// and the panel, labelled to the right (the original's validation MSE as
// "validation MSE X", in the validation curve's colour; the legend names it).
void Levels(std::string& out, const Scales& s, const ChartInput& in) {
  std::vector<Label> labels;
  double end = s.panel ? kPanelRight : kRight;
  auto level = [&](const std::string& cls, const std::string& colour, const char* dash,
                   const std::string& mse_text, double value, const std::string& text) {
    double y = s.Y(value);
    out += "<line class=\"" + cls + "\" data-mse=\"" + XmlText(mse_text) + "\" x1=\"" + Num(kLeft) +
           "\" x2=\"" + Num(end) + "\" y1=\"" + Num(y) + "\" y2=\"" + Num(y) + "\" stroke=\"" +
           colour + "\" stroke-width=\"1.6\" stroke-dasharray=\"" + dash + "\"/>\n";
    labels.push_back({y + 4,
                      "<text class=\"" + cls + "-label\" x=\"" + Num(LevelLabelX(s.panel)) + "\" ",
                      " font-size=\"12\" fill=\"" + colour + "\">" + XmlText(text) + "</text>\n"});
  };
  if (in.original.value) {
    level("original", kOriginalColour, "7 4", in.original.text, *in.original.value,
          "original MSE " + Readable(in.original));
  }
  if (in.original_validation && in.original_validation->value) {
    const Mse& v = *in.original_validation;
    level("original-validation", kValidationColour, "7 4", v.text, *v.value,
          "validation MSE " + Readable(v));
  }
  if (in.limit) {
    level("max-mse", kMaxColour, "3 3", in.limit->text, in.limit->value, in.limit->label);
  }
  Spread(labels, kLabelGap, kTop + 4, kBottom + 4);
  for (const Label& l : labels) out += l.svg_before_y + "y=\"" + Num(l.y) + "\"" + l.svg_after_y;
}

// The centre of the marker of a cut row's MSE on the series.
std::pair<double, double> CutSpot(const Scales& s, const ChartRow& row, Series series) {
  return {s.X(row.nh), s.Y(*MseOn(row, series))};
}

// The centres of the cut rows' markers on the series in table order, one
// run between rows without a value.
std::vector<std::vector<std::pair<double, double>>> CurveRuns(const Scales& s, const ChartInput& in,
                                                              Series series) {
  std::vector<std::vector<std::pair<double, double>>> runs(1);
  for (const ChartRow& row : in.rows) {
    const Mse* mse = MseOn(row, series);
    if (row.removed_layer != 0 || !mse) continue;
    if (!mse->value) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    runs.back().push_back(CutSpot(s, row, series));
  }
  return runs;
}

// The cut rows joined in table order; a row without a value breaks the
// line. The validation curve is dashed.
void Curve(std::string& out, const Scales& s, const ChartInput& in, Series series) {
  for (const auto& run : CurveRuns(s, in, series)) {
    if (run.empty()) continue;
    std::string points;
    for (auto [x, y] : run) points += Num(x) + "," + Num(y) + " ";
    if (series == Series::kTraining) {
      out += "<polyline class=\"curve\" points=\"" + points + "\" fill=\"none\" stroke=\"" +
             kCurveColour + "\" stroke-width=\"2\"/>\n";
    } else {
      out += "<polyline class=\"curve validation\" points=\"" + points +
             "\" fill=\"none\" stroke=\"" + kValidationColour +
             "\" stroke-width=\"2\" stroke-dasharray=\"" + kValidationDash + "\"/>\n";
    }
  }
}

// The chosen cut row, if any.
const ChartRow* ChosenRow(const ChartInput& in) {
  if (!in.chosen_row || *in.chosen_row >= in.rows.size()) return nullptr;
  const ChartRow& row = in.rows[*in.chosen_row];
  return row.removed_layer == 0 ? &row : nullptr;
}

// The series the ring is on: the one the choice judged, where the chosen
// row has an MSE on it.
Series RingSeries(const ChartInput& in, const ChartRow& chosen) {
  return in.chosen_on_validation && chosen.validation_mse ? Series::kValidation : Series::kTraining;
}

// A network of two hidden layers has a second layer-removal row, or units
// kept in its second layer.
bool TwoHiddenLayers(const ChartInput& in) {
  return std::any_of(in.rows.begin(), in.rows.end(),
                     [](const ChartRow& r) { return r.removed_layer == 2 || r.nh2 != 0; });
}

// The chosen number of hidden units: a guide across the plot at its Nh,
// labelled above the plot where nothing else is drawn; with two hidden
// layers the label adds the units its row keeps in each (Nh1 + Nh2).
void Guide(std::string& out, const Scales& s, const ChartInput& in) {
  if (!in.chosen_nh) return;
  double x = s.X(*in.chosen_nh);
  out += "<line class=\"nreq-guide\" x1=\"" + Num(x) + "\" x2=\"" + Num(x) + "\" y1=\"" +
         Num(kTop - 4) + "\" y2=\"" + Num(kBottom) + "\" stroke=\"" + kChosenColour +
         "\" stroke-width=\"1.4\" stroke-dasharray=\"2 3\"/>\n";
  std::string text = in.words.chosen_symbol + " = " + std::to_string(*in.chosen_nh);
  const ChartRow* chosen = ChosenRow(in);
  if (chosen && TwoHiddenLayers(in))
    text += " (" + std::to_string(chosen->nh1) + " + " + std::to_string(chosen->nh2) + ")";
  double baseline = kTop - 12;
  Box box = TextBox(text, x, baseline, 13, true, Anchor::kMiddle);
  double shift = std::max(kLeft - box.x0, 0.0) + std::min(kRight - box.x1, 0.0);
  out += "<text class=\"nreq-label\" x=\"" + Num(x + shift) + "\" y=\"" + Num(baseline) +
         "\" text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\" fill=\"" + kChosenColour +
         "\"" + kHalo + ">" + XmlText(text) + "</text>\n";
}

// The ring around the chosen row's point on the curve judged.
void Ring(std::string& out, const Scales& s, const ChartInput& in) {
  const ChartRow* chosen = ChosenRow(in);
  if (!chosen) return;
  Series series = RingSeries(in, *chosen);
  auto [x, y] = CutSpot(s, *chosen, series);
  out += "<circle class=\"nreq" + std::string(series == Series::kValidation ? " validation" : "") +
         "\" data-nh=\"" + std::to_string(chosen->nh) + "\"" + Centre(x, y) + " cx=\"" + Num(x) +
         "\" cy=\"" + Num(y) + "\" r=\"9\" fill=\"none\" stroke=\"" + kChosenColour +
         "\" stroke-width=\"2.2\"/>\n";
}

// A marker for every cut row on the series: a dot (a square on the
// validation curve) in range, a filled triangle on the top edge above the
// axis, a hollow one there for a row without a value, a triangle pointing
// down on the bottom edge for an MSE of 0 on a log scale.
void CutPoints(std::string& out, const Scales& s, const ChartInput& in, Series series) {
  const std::string kind =
      series == Series::kTraining ? "point cut" : std::string("point cut validation");
  const char* colour = SeriesColour(series);
  for (const ChartRow& row : in.rows) {
    const Mse* mse = MseOn(row, series);
    if (row.removed_layer != 0 || !mse) continue;
    auto [x, y] = CutSpot(s, row, series);
    std::string data = RowData(row, series) + Centre(x, y);
    switch (s.Place(*mse)) {
      case Where::kIn:
        if (series == Series::kTraining) {
          out += "<circle class=\"" + kind + "\"" + data + " cx=\"" + Num(x) + "\" cy=\"" + Num(y) +
                 "\" r=\"4\" fill=\"" + colour + "\">" + Tooltip(row) + "</circle>\n";
        } else {
          out += "<path class=\"" + kind + "\"" + data + " d=\"" + Square(x, y, 3.5) +
                 "\" fill=\"" + colour + "\">" + Tooltip(row) + "</path>\n";
        }
        break;
      case Where::kAbove:
        out += "<path class=\"" + kind + " above\"" + data + " d=\"" + Triangle(x, y, 6, true) +
               "\" fill=\"" + colour + "\">" + Tooltip(row) + "</path>\n";
        break;
      case Where::kOverflow:
        out += "<path class=\"" + kind + " overflow\"" + data + " d=\"" + Triangle(x, y, 6, true) +
               "\" fill=\"white\" stroke=\"" + colour + "\" stroke-width=\"1.8\">" + Tooltip(row) +
               "</path>\n";
        break;
      case Where::kZero:
        out += "<path class=\"" + kind + " zero\"" + data + " d=\"" + Triangle(x, y, 6, false) +
               "\" fill=\"" + colour + "\">" + Tooltip(row) + "</path>\n";
        break;
    }
  }
}

// The value of each cut row above the axis, near its triangle: in one of a
// few rows of labels down from the top edge, centred under the triangle, or
// else beside it, the first place that keeps clear of the markers, of the
// labels placed before it and of the curve, else the first that keeps clear
// of the markers and labels (the halo keeps it legible over the curve). With too
// many such rows side by side a label may find no room; its tooltip still
// has the value. Both curves' markers and lines are kept clear of; the
// training curve's labels are placed first.
void AboveLabels(std::string& out, const Scales& s, const ChartInput& in) {
  // A label's box spans one of a few bands, one per row of labels; the
  // markers and the curve are indexed by band, as there may be very many.
  constexpr int kLevels = 5;
  auto baseline = [](int level) { return kTop + 20 + 13 * level; };
  std::vector<BandObstacles> markers;
  std::vector<BandObstacles> curve;
  for (int level = 0; level < kLevels; ++level) {
    Box band = TextBox("", 0, baseline(level), kAboveFont, false, Anchor::kStart);
    markers.emplace_back(band.y0, band.y1);
    curve.emplace_back(band.y0, band.y1);
  }
  for (Series series : kBothSeries) {
    for (const ChartRow& row : in.rows) {
      const Mse* mse = MseOn(row, series);
      if (row.removed_layer != 0 || !mse) continue;
      auto [x, y] = CutSpot(s, row, series);
      double r = s.Place(*mse) == Where::kIn ? 5 : 7;
      for (BandObstacles& m : markers) m.Add({x - r, y - r, x + r, y + r});
    }
  }
  // The labels placed so far and the ring: few.
  Obstacles taken;
  if (const ChartRow* chosen = ChosenRow(in)) {
    auto [x, y] = CutSpot(s, *chosen, RingSeries(in, *chosen));
    taken.Add({x - 10, y - 10, x + 10, y + 10});
  }
  for (Series series : kBothSeries) {
    for (const auto& run : CurveRuns(s, in, series)) {
      for (size_t i = 1; i < run.size(); ++i) {
        for (BandObstacles& c : curve)
          c.AddSegment(run[i - 1].first, run[i - 1].second, run[i].first, run[i].second);
      }
    }
  }
  for (int level = 0; level < kLevels; ++level) {
    markers[level].Join();
    curve[level].Join();
  }
  const Box frame{kLeft + 2, kTop + 2, kRight - 2, kBottom - 2};
  struct Place {
    double x;
    double baseline;
    Anchor anchor;
    Box room;  // the text's box and a blank's width each side
    int level;
  };
  // The label of the row's MSE on the series, at the first place found.
  auto label = [&](const ChartRow& row, Series series, const std::string& text) {
    double mx = s.X(row.nh);
    std::vector<Place> places;
    for (Anchor anchor : {Anchor::kMiddle, Anchor::kStart, Anchor::kEnd}) {
      for (int level = 0; level < kLevels; ++level) {
        double x = anchor == Anchor::kMiddle ? mx : anchor == Anchor::kStart ? mx + 8 : mx - 8;
        Box box = TextBox(text, x, baseline(level), kAboveFont, false, anchor);
        if (anchor == Anchor::kMiddle) {
          // Moved sideways as little as keeps it inside the frame.
          double shift = std::max(frame.x0 - box.x0, 0.0) + std::min(frame.x1 - box.x1, 0.0);
          x += shift;
          box = TextBox(text, x, baseline(level), kAboveFont, false, anchor);
        }
        Box room{box.x0 - 2, box.y0, box.x1 + 2, box.y1};
        if (box.Inside(frame) && !markers[level].Hit(room.x0, room.x1) && !taken.Hit(room))
          places.push_back({x, baseline(level), anchor, room, level});
      }
    }
    auto p = std::find_if(places.begin(), places.end(), [&](const Place& c) {
      return !curve[c.level].Hit(c.room.x0, c.room.x1);
    });
    if (p == places.end()) p = places.begin();
    if (p == places.end()) return;
    taken.Add(p->room);
    const char* anchor = p->anchor == Anchor::kMiddle  ? "middle"
                         : p->anchor == Anchor::kStart ? "start"
                                                       : "end";
    out += "<text class=\"above-label" +
           std::string(series == Series::kValidation ? " validation" : "") + "\" data-nh=\"" +
           std::to_string(row.nh) + "\" x=\"" + Num(p->x) + "\" y=\"" + Num(p->baseline) +
           "\" text-anchor=\"" + anchor + "\" font-size=\"" + Num(kAboveFont) + "\" fill=\"" +
           SeriesColour(series) + "\"" + kHalo + ">" + text + "</text>\n";
  };
  for (Series series : kBothSeries) {
    for (const ChartRow& row : in.rows) {
      const Mse* mse = MseOn(row, series);
      if (row.removed_layer != 0 || !mse || s.Place(*mse) != Where::kAbove) continue;
      label(row, series, Short(*mse->value));
    }
  }
}

// The layer-removal rows in their panel: a diamond at each row's MSE (a
// square at its validation MSE, beside it), on the edges as for the cut
// rows, labelled "without hidden layer N" and its MSE on two lines to the
// right; labels that would touch are moved apart and joined to their
// marker by a leader line.
void LayerPanel(std::string& out, const Scales& s, const ChartInput& in) {
  struct Item {
    const ChartRow* row;
    Series series;
    double x;  // side by side, so that rows of equal MSE stay apart
    double y;
    double label_y;  // the centre of the two-line label
  };
  std::vector<Item> items;
  for (const ChartRow& row : in.rows) {
    if (row.removed_layer == 0) continue;
    for (Series series : kBothSeries) {
      const Mse* mse = MseOn(row, series);
      if (!mse) continue;
      double x = kDiamondX + kDiamondStep * static_cast<double>(items.size());
      items.push_back({&row, series, x, s.Y(*mse), s.Y(*mse)});
    }
  }
  for (const Item& it : items) {
    const ChartRow& row = *it.row;
    bool validation = it.series == Series::kValidation;
    Where w = s.Place(*MseOn(row, it.series));
    bool hollow = w == Where::kOverflow;
    out += "<path class=\"point layer" + std::string(validation ? " validation" : "") +
           std::string(w == Where::kAbove      ? " above"
                       : w == Where::kOverflow ? " overflow"
                       : w == Where::kZero     ? " zero"
                                               : "") +
           "\"" + RowData(row, it.series) + Centre(it.x, it.y) + " d=\"" +
           (validation ? Square(it.x, it.y, 5) : Diamond(it.x, it.y, 6)) + "\" fill=\"" +
           (hollow ? "white" : kLayerColour) + "\" stroke=\"" + kLayerColour +
           "\" stroke-width=\"1.8\">" + Tooltip(row) + "</path>\n";
  }
  std::vector<Label> centres;
  for (size_t i = 0; i < items.size(); ++i) centres.push_back({items[i].y, std::to_string(i), ""});
  Spread(centres, kLayerBlock, kTop + 14, kBottom - 14);
  for (const Label& c : centres) items[std::stoul(c.svg_before_y)].label_y = c.y;
  double tx = items.empty() ? 0 : items.back().x + 12;
  for (const Item& it : items) {
    if (std::abs(it.label_y - it.y) > 6 || it.x + 12 < tx) {
      out += "<line class=\"layer-leader\" x1=\"" + Num(it.x + 6) + "\" y1=\"" + Num(it.y) +
             "\" x2=\"" + Num(tx - 2) + "\" y2=\"" + Num(it.label_y) + "\" stroke=\"" +
             kLayerColour + "\" stroke-width=\"1\"/>\n";
    }
    const std::string attrs = " text-anchor=\"start\" font-size=\"" + Num(kLayerFont) +
                              "\" fill=\"" + kLayerColour + "\"" + kHalo + ">";
    const char* name = it.series == Series::kValidation ? "validation MSE " : "MSE ";
    out += "<text class=\"layer-label\" x=\"" + Num(tx) + "\" y=\"" + Num(it.label_y - 3) + "\"" +
           attrs + Without(*it.row) + "</text>\n";
    out += "<text class=\"layer-value\" x=\"" + Num(tx) + "\" y=\"" + Num(it.label_y + 11) + "\"" +
           attrs + name + XmlText(Readable(*MseOn(*it.row, it.series))) + "</text>\n";
  }
}

}  // namespace

std::string RenderChart(const ChartInput& in) {
  Scales s = MakeScales(in);
  const bool validation = HasValidation(in);
  double width = Width(s.panel);
  std::vector<std::string> subtitle = SubtitleLines(in, width);
  // The subtitle's lines past the first push the chart down.
  double drop = kSubtitleLine * static_cast<double>(subtitle.size() - 1);
  double height = kHeight + drop;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" +
         Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) + "\" data-scale=\"" +
         (s.y.log ? "log" : "linear") + "\" data-mse-low=\"" + Precise(s.y.Low()) +
         "\" data-mse-high=\"" + Precise(s.y.High()) +
         "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
  Heading(out, subtitle, validation);
  if (drop > 0) out += "<g transform=\"translate(0," + Num(drop) + ")\">\n";
  Grid(out, s);
  Axes(out, s, validation);
  Levels(out, s, in);
  Guide(out, s, in);
  Curve(out, s, in, Series::kValidation);
  Curve(out, s, in, Series::kTraining);
  Ring(out, s, in);
  CutPoints(out, s, in, Series::kValidation);
  CutPoints(out, s, in, Series::kTraining);
  AboveLabels(out, s, in);
  LayerPanel(out, s, in);
  Legend(out, s, in);
  if (drop > 0) out += "</g>\n";
  out += "</svg>\n";
  return out;
}

}  // namespace vorlix::plot
