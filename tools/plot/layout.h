// layout.h: the room a chart's text labels take, and a check that a label
// keeps clear of what is already drawn (markers, other labels, the curve).
#pragma once

#include <string>
#include <vector>

namespace vorlix::plot {

/// An axis-aligned box in SVG user units (y grows downwards).
struct Box {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  bool Overlaps(const Box& o) const;
  bool Inside(const Box& o) const;
};

enum class Anchor { kStart, kMiddle, kEnd };

/// A generous box around one line of text whose anchor point is (x,
/// baseline): wide enough for the digits and lower-case letters of the
/// chart's labels in the fonts the chart names.
Box TextBox(const std::string& text, double x, double baseline, double font_size, bool bold,
            Anchor anchor);

/// Boxes and line segments a new label must not touch.
class Obstacles {
 public:
  void Add(const Box& b) { boxes_.push_back(b); }
  void AddSegment(double x0, double y0, double x1, double y1) {
    segments_.push_back({x0, y0, x1, y1});
  }
  bool Hit(const Box& b) const;

 private:
  struct Segment {
    double x0, y0, x1, y1;
  };
  std::vector<Box> boxes_;
  std::vector<Segment> segments_;
};

}  // namespace vorlix::plot
