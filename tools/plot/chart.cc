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

namespace vorlix::plot {
namespace {

// Canvas and plot area, in SVG user units.
constexpr double kWidth = 900;
constexpr double kHeight = 604;
constexpr double kLeft = 90;
constexpr double kRight = 680;
constexpr double kTop = 84;  // leaves room for the Nreq label above the plot
constexpr double kBottom = 484;
constexpr double kInset = 18;  // keeps end points off the frame
constexpr double kOverflowY = kTop + 9;
constexpr double kLabelGap = 15;  // least spacing of stacked labels
constexpr double kLayerFont = 12;
constexpr double kNear = 2 * kLabelGap;  // how far a label may move to keep off the curve

constexpr const char* kCurveColour = "#1f5fa8";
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

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The report writes no zero before the point: ".0123456" reads 0.0123456.
std::string Readable(const Mse& mse) {
  if (!mse.value) return "overflow";
  const std::string& t = mse.text;
  if (t.starts_with(".")) return "0" + t;
  if (t.starts_with("-.")) return "-0" + t.substr(1);
  return t;
}

struct Scales {
  Axis x;
  Axis y;
  double X(double nh) const {
    return kLeft + kInset + x.Fraction(nh) * (kRight - kLeft - 2 * kInset);
  }
  double Y(double mse) const { return kBottom - y.Fraction(mse) * (kBottom - kTop); }
};

Scales MakeScales(const Report& report, const std::optional<MaxMse>& max_mse) {
  std::vector<double> values;
  int max_nh = 0;
  for (const TableRow& row : report.rows) {
    max_nh = std::max(max_nh, row.nh);
    if (row.mse.value) values.push_back(*row.mse.value);
  }
  if (report.original.value) values.push_back(*report.original.value);
  if (max_mse) values.push_back(max_mse->value);
  Scales s;
  s.x = CountAxis(max_nh);
  if (values.empty()) {
    s.y = LinearAxis(0, 1);
    return s;
  }
  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  s.y = *lo > 0 && *hi > 100 * *lo ? LogAxis(*lo, *hi) : LinearAxis(*lo, *hi);
  return s;
}

// A text label that may be moved to keep clear of its neighbours.
struct Label {
  double y;
  std::string svg_before_y;  // element text up to the y attribute
  std::string svg_after_y;
};

// Spreads labels downwards to kLabelGap apart, then back up from the bottom.
void Spread(std::vector<Label>& labels, double top, double bottom) {
  std::sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.y < b.y; });
  for (size_t i = 0; i < labels.size(); ++i) {
    double least = i == 0 ? top : labels[i - 1].y + kLabelGap;
    labels[i].y = std::max(labels[i].y, least);
  }
  for (size_t i = labels.size(); i-- > 0;) {
    double most = i + 1 == labels.size() ? bottom : labels[i + 1].y - kLabelGap;
    labels[i].y = std::min(labels[i].y, most);
  }
}

void Emit(std::string& out, const std::vector<Label>& labels) {
  for (const Label& l : labels) out += l.svg_before_y + "y=\"" + Num(l.y) + "\"" + l.svg_after_y;
}

std::string RowData(const TableRow& row) {
  std::string d = " data-nh=\"" + std::to_string(row.nh) + "\" data-nh1=\"" +
                  std::to_string(row.nh1) + "\" data-nh2=\"" + std::to_string(row.nh2) +
                  "\" data-mse=\"" + Escape(row.mse.value ? row.mse.text : "overflow") + "\"";
  if (row.removed_layer != 0) d += " data-layer=\"" + std::to_string(row.removed_layer) + "\"";
  return d;
}

std::string Centre(double x, double y) {
  return " data-x=\"" + Num(x) + "\" data-y=\"" + Num(y) + "\"";
}

std::string Triangle(double x, double y, double r) {
  return "M" + Num(x) + "," + Num(y - r) + " L" + Num(x + r) + "," + Num(y + r * 0.8) + " L" +
         Num(x - r) + "," + Num(y + r * 0.8) + " Z";
}

std::string Diamond(double x, double y, double r) {
  return "M" + Num(x) + "," + Num(y - r) + " L" + Num(x + r) + "," + Num(y) + " L" + Num(x) + "," +
         Num(y + r) + " L" + Num(x - r) + "," + Num(y) + " Z";
}

void Grid(std::string& out, const Scales& s) {
  out += "<g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
  for (const Tick& t : s.y.ticks) {
    std::string colour = t.label.empty() ? " stroke=\"#f2f2f2\"" : "";
    out += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kRight) + "\" y1=\"" + Num(s.Y(t.value)) +
           "\" y2=\"" + Num(s.Y(t.value)) + "\"" + colour + "/>\n";
  }
  for (const Tick& t : s.x.ticks) {
    if (t.label.empty()) continue;
    out += "<line y1=\"" + Num(kTop) + "\" y2=\"" + Num(kBottom) + "\" x1=\"" + Num(s.X(t.value)) +
           "\" x2=\"" + Num(s.X(t.value)) + "\"/>\n";
  }
  out += "</g>\n";
}

void Axes(std::string& out, const Scales& s) {
  out += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(kRight - kLeft) +
         "\" height=\"" + Num(kBottom - kTop) + "\" fill=\"none\" stroke=\"#333\"/>\n";
  out += "<g class=\"y-ticks\" font-size=\"12\" text-anchor=\"end\">\n";
  for (const Tick& t : s.y.ticks) {
    double y = s.Y(t.value);
    double len = t.label.empty() ? 3 : 6;
    out += "<line x1=\"" + Num(kLeft - len) + "\" x2=\"" + Num(kLeft) + "\" y1=\"" + Num(y) +
           "\" y2=\"" + Num(y) + "\" stroke=\"#333\"/>\n";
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
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"14\">Training MSE" +
         (s.y.log ? std::string(" (log scale)") : std::string()) + "</text>\n";
}

// Legend entries under the x axis, only for what the chart shows; a row
// that would run past the right edge wraps.
void Legend(std::string& out, const Report& report, bool has_max) {
  bool layers = false;
  bool overflow = false;
  for (const TableRow& row : report.rows) {
    layers = layers || row.removed_layer != 0;
    overflow = overflow || !row.mse.value;
  }
  using Swatch = std::function<std::string(double x, double y)>;
  auto dash = [](const char* colour, const char* pattern) -> Swatch {
    return [=](double x, double y) {
      return "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x + 26) + "\" y1=\"" + Num(y) + "\" y2=\"" +
             Num(y) + "\" stroke=\"" + colour + "\" stroke-width=\"1.6\" stroke-dasharray=\"" +
             pattern + "\"/>";
    };
  };
  std::vector<std::pair<Swatch, std::string>> entries;
  entries.push_back({[](double x, double y) {
                       return "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x + 26) + "\" y1=\"" +
                              Num(y) + "\" y2=\"" + Num(y) + "\" stroke=\"" + kCurveColour +
                              "\" stroke-width=\"2\"/><circle cx=\"" + Num(x + 13) + "\" cy=\"" +
                              Num(y) + "\" r=\"4\" fill=\"" + kCurveColour + "\"/>";
                     },
                     "table rows"});
  if (report.original.value) entries.push_back({dash(kOriginalColour, "7 4"), "original MSE"});
  if (has_max) entries.push_back({dash(kMaxColour, "3 3"), "max MSE"});
  if (report.nreq) {
    entries.push_back({[](double x, double y) {
                         return "<circle cx=\"" + Num(x + 13) + "\" cy=\"" + Num(y) +
                                "\" r=\"7\" fill=\"none\" stroke=\"" + kChosenColour +
                                "\" stroke-width=\"2.2\"/>";
                       },
                       "required number (Nreq)"});
  }
  if (layers) {
    entries.push_back({[](double x, double y) {
                         return "<path d=\"" + Diamond(x + 13, y, 6) + "\" fill=\"" + kLayerColour +
                                "\"/>";
                       },
                       "whole hidden layer linear"});
  }
  if (overflow) {
    entries.push_back({[](double x, double y) {
                         return "<path d=\"" + Triangle(x + 13, y, 6) +
                                "\" fill=\"white\" stroke=\"" + kCurveColour +
                                "\" stroke-width=\"1.8\"/>";
                       },
                       "MSE too large to show (asterisks)"});
  }
  double x = kLeft;
  double y = kBottom + 78;
  out += "<g class=\"legend\">\n";
  for (const auto& [swatch, text] : entries) {
    double width = 34 + 6.8 * static_cast<double>(text.size());
    if (x > kLeft && x + width > kWidth - 10) {
      x = kLeft;
      y += 22;
    }
    out += swatch(x, y) + "<text x=\"" + Num(x + 34) + "\" y=\"" + Num(y + 4) +
           "\" font-size=\"12\">" + text + "</text>\n";
    x += width + 22;
  }
  out += "</g>\n";
}

// Title, and a subtitle naming the network and the report's results.
void Heading(std::string& out, const Report& report) {
  std::string subtitle = "original network: MSE " + Readable(report.original);
  if (!report.structure_file.empty())
    subtitle = "structure file " + report.structure_file + ", " + subtitle;
  if (report.nreq) subtitle += "; required number of hidden units " + std::to_string(*report.nreq);
  out += "<title>Training MSE against the number of hidden units</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += "<text x=\"" + Num(kLeft) +
         "\" y=\"30\" font-size=\"18\" font-weight=\"bold\">"
         "Training MSE against the number of hidden units</text>\n";
  out += "<text x=\"" + Num(kLeft) + "\" y=\"52\" font-size=\"13\" fill=\"#444\">" +
         Escape(subtitle) + "</text>\n";
}

// The original and the max MSE as horizontal lines, labelled to the right.
void Levels(std::string& out, const Scales& s, const Report& report,
            const std::optional<MaxMse>& max_mse) {
  std::vector<Label> labels;
  auto level = [&](const std::string& cls, const std::string& colour, const char* dash,
                   const std::string& mse_text, double value, const std::string& text) {
    double y = s.Y(value);
    out += "<line class=\"" + cls + "\" data-mse=\"" + Escape(mse_text) + "\" x1=\"" + Num(kLeft) +
           "\" x2=\"" + Num(kRight) + "\" y1=\"" + Num(y) + "\" y2=\"" + Num(y) + "\" stroke=\"" +
           colour + "\" stroke-width=\"1.6\" stroke-dasharray=\"" + dash + "\"/>\n";
    labels.push_back({y + 4, "<text class=\"" + cls + "-label\" x=\"" + Num(kRight + 8) + "\" ",
                      " font-size=\"12\" fill=\"" + colour + "\">" + Escape(text) + "</text>\n"});
  };
  if (report.original.value) {
    level("original", kOriginalColour, "7 4", report.original.text, *report.original.value,
          "original MSE " + Readable(report.original));
  }
  if (max_mse)
    level("max-mse", kMaxColour, "3 3", max_mse->text, max_mse->value, "max MSE " + max_mse->text);
  Spread(labels, kTop + 4, kBottom + 4);
  Emit(out, labels);
}

// The cut rows' centres in table order, one run between overflow rows.
std::vector<std::vector<std::pair<double, double>>> CurveRuns(const Scales& s,
                                                              const Report& report) {
  std::vector<std::vector<std::pair<double, double>>> runs(1);
  for (const TableRow& row : report.rows) {
    if (row.removed_layer != 0) continue;
    if (!row.mse.value) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    runs.back().push_back({s.X(row.nh), s.Y(*row.mse.value)});
  }
  return runs;
}

// The cut rows joined in table order; an overflow row breaks the line.
void Curve(std::string& out, const Scales& s, const Report& report) {
  for (const auto& run : CurveRuns(s, report)) {
    if (run.empty()) continue;
    std::string points;
    for (auto [x, y] : run) points += Num(x) + "," + Num(y) + " ";
    out += "<polyline class=\"curve\" points=\"" + points + "\" fill=\"none\" stroke=\"" +
           kCurveColour + "\" stroke-width=\"2\"/>\n";
  }
}

// The first cut row with the required number of hidden units, if any.
const TableRow* ChosenRow(const Report& report) {
  if (!report.nreq) return nullptr;
  for (const TableRow& row : report.rows) {
    if (row.removed_layer == 0 && row.nh == *report.nreq) return &row;
  }
  return nullptr;
}

// The required number of hidden units: a guide across the plot at its Nh,
// labelled above the plot where nothing else is drawn.
void Guide(std::string& out, const Scales& s, const Report& report) {
  if (!report.nreq) return;
  double x = s.X(*report.nreq);
  out += "<line class=\"nreq-guide\" x1=\"" + Num(x) + "\" x2=\"" + Num(x) + "\" y1=\"" +
         Num(kTop - 4) + "\" y2=\"" + Num(kBottom) + "\" stroke=\"" + kChosenColour +
         "\" stroke-width=\"1.4\" stroke-dasharray=\"2 3\"/>\n";
  std::string text = "Nreq = " + std::to_string(*report.nreq);
  Box box = TextBox(text, x, kTop - 7, 13, true, Anchor::kMiddle);
  double shift = std::max(kLeft - box.x0, 0.0) + std::min(kRight - box.x1, 0.0);
  out += "<text class=\"nreq-label\" x=\"" + Num(x + shift) + "\" y=\"" + Num(kTop - 7) +
         "\" text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\" fill=\"" + kChosenColour +
         "\"" + kHalo + ">" + text + "</text>\n";
}

// The ring around the required row's point.
void Ring(std::string& out, const Scales& s, const Report& report) {
  const TableRow* chosen = ChosenRow(report);
  if (!chosen) return;
  double x = s.X(chosen->nh);
  double y = chosen->mse.value ? s.Y(*chosen->mse.value) : kOverflowY;
  out += "<circle class=\"nreq\" data-nh=\"" + std::to_string(chosen->nh) + "\"" + Centre(x, y) +
         " cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"9\" fill=\"none\" stroke=\"" +
         kChosenColour + "\" stroke-width=\"2.2\"/>\n";
}

// The text of a layer-removal row's label.
std::string LayerText(const TableRow& row) {
  return std::string(row.removed_layer == 1 ? "first" : "second") + " hidden layer linear, MSE " +
         Readable(row.mse);
}

// What a layer-removal label keeps clear of: other labels and the markers
// (the ring too) always, the curve when a place near its diamond allows.
struct Avoid {
  Obstacles labels;
  Obstacles markers;
  Obstacles curve;
};

Avoid Drawn(const Scales& s, const Report& report) {
  Avoid avoid;
  for (const TableRow& row : report.rows) {
    double x = s.X(row.nh);
    double y = row.mse.value ? s.Y(*row.mse.value) : kOverflowY;
    double r = row.removed_layer == 0 && row.mse.value ? 5 : 7;
    avoid.markers.Add({x - r, y - r, x + r, y + r});
  }
  if (const TableRow* chosen = ChosenRow(report)) {
    double x = s.X(chosen->nh);
    double y = chosen->mse.value ? s.Y(*chosen->mse.value) : kOverflowY;
    avoid.markers.Add({x - 10, y - 10, x + 10, y + 10});
  }
  for (const auto& run : CurveRuns(s, report)) {
    for (size_t i = 1; i < run.size(); ++i) {
      avoid.curve.AddSegment(run[i - 1].first, run[i - 1].second, run[i].first, run[i].second);
    }
  }
  return avoid;
}

// A label beside the diamond at (x, y), to its left or else its right,
// inside the plot: the nearest place clear of everything within kNear of
// the diamond's height, else the nearest whose text the curve may cross
// (the halo keeps it legible), else the nearest clear of other labels. A
// label moved off its diamond's height gets a leader line to it.
void LayerLabel(std::string& out, const std::string& text, double x, double y, Avoid& avoid) {
  const Box frame{kLeft + 2, kTop + 2, kRight - 2, kBottom - 2};
  struct Place {
    Box box;
    double baseline;
    bool left;
  };
  std::vector<Place> places;  // nearest height first
  for (double dy = 0; dy < kBottom - kTop; dy += 3) {
    for (double baseline : {y + 4 - dy, y + 4 + dy}) {
      for (bool left : {true, false}) {
        Box box = TextBox(text, left ? x - 11 : x + 11, baseline, kLayerFont, false,
                          left ? Anchor::kEnd : Anchor::kStart);
        if (box.Inside(frame) && !avoid.labels.Hit(box)) places.push_back({box, baseline, left});
      }
      if (dy == 0) break;
    }
  }
  auto first = [&](auto ok) { return std::find_if(places.begin(), places.end(), ok); };
  auto p = first([&](const Place& c) {
    return std::abs(c.baseline - y - 4) <= kNear && !avoid.markers.Hit(c.box) &&
           !avoid.curve.Hit(c.box);
  });
  if (p == places.end()) p = first([&](const Place& c) { return !avoid.markers.Hit(c.box); });
  Place place = p != places.end() ? *p : places.empty() ? Place{{}, y + 4, true} : places.front();
  avoid.labels.Add(place.box);
  double tx = place.left ? x - 11 : x + 11;
  if (place.box.y1 < y - 6 || place.box.y0 > y + 6) {
    out += "<line class=\"layer-leader\" x1=\"" + Num(place.left ? x - 6 : x + 6) + "\" y1=\"" +
           Num(y) + "\" x2=\"" + Num(place.left ? tx + 2 : tx - 2) + "\" y2=\"" +
           Num(place.baseline - 4) + "\" stroke=\"" + kLayerColour + "\" stroke-width=\"1\"/>\n";
  }
  out += "<text class=\"layer-label\" x=\"" + Num(tx) + "\" y=\"" + Num(place.baseline) +
         "\" text-anchor=\"" + (place.left ? "end" : "start") + "\" font-size=\"" +
         Num(kLayerFont) + "\" fill=\"" + kLayerColour + "\"" + kHalo + ">" + Escape(text) +
         "</text>\n";
}

// A marker for every row, then a label for each layer-removal row.
void Points(std::string& out, const Scales& s, const Report& report) {
  for (const TableRow& row : report.rows) {
    bool overflow = !row.mse.value;
    double x = s.X(row.nh);
    double y = overflow ? kOverflowY : s.Y(*row.mse.value);
    std::string data = RowData(row) + Centre(x, y);
    if (row.removed_layer == 0 && !overflow) {
      out += "<circle class=\"point cut\"" + data + " cx=\"" + Num(x) + "\" cy=\"" + Num(y) +
             "\" r=\"4\" fill=\"" + kCurveColour + "\"/>\n";
    } else if (row.removed_layer == 0) {
      out += "<path class=\"point cut overflow\"" + data + " d=\"" + Triangle(x, y, 6) +
             "\" fill=\"white\" stroke=\"" + kCurveColour + "\" stroke-width=\"1.8\"/>\n";
    } else {
      out += "<path class=\"point layer" + std::string(overflow ? " overflow" : "") + "\"" + data +
             " d=\"" + Diamond(x, y, 6) + "\" fill=\"" + (overflow ? "white" : kLayerColour) +
             "\" stroke=\"" + kLayerColour + "\" stroke-width=\"1.8\"/>\n";
    }
  }
  Avoid avoid = Drawn(s, report);
  for (const TableRow& row : report.rows) {
    if (row.removed_layer == 0) continue;
    double y = row.mse.value ? s.Y(*row.mse.value) : kOverflowY;
    LayerLabel(out, LayerText(row), s.X(row.nh), y, avoid);
  }
}

}  // namespace

std::string RenderChart(const Report& report, const std::optional<MaxMse>& max_mse) {
  Scales s = MakeScales(report, max_mse);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
         Num(kHeight) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
         "\" data-scale=\"" + (s.y.log ? "log" : "linear") +
         "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
  Heading(out, report);
  Grid(out, s);
  Axes(out, s);
  Levels(out, s, report, max_mse);
  Guide(out, s, report);
  Curve(out, s, report);
  Ring(out, s, report);
  Points(out, s, report);
  Legend(out, report, max_mse.has_value());
  out += "</svg>\n";
  return out;
}

}  // namespace vorlix::plot
