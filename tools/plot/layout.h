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

/// Boxes a new label must not touch, for a few of them: each test looks at
/// every box.
class Obstacles {
 public:
  void Add(const Box& b) { boxes_.push_back(b); }
  bool Hit(const Box& b) const;

 private:
  std::vector<Box> boxes_;
};

/// Boxes and line segments a new label must not touch, for labels whose box
/// spans one horizontal band from y0 to y1: only the stretches of x that
/// each obstacle takes within the band are kept, joined and in order, so
/// that a test costs a binary search however many obstacles there are. Add
/// everything, then Join, then test.
class BandObstacles {
 public:
  BandObstacles(double y0, double y1) : y0_(y0), y1_(y1) {}
  /// A box blocks the band's boxes that it overlaps (as Box::Overlaps).
  void Add(const Box& b);
  /// A segment blocks the band's boxes that it passes through or touches.
  void AddSegment(double x0, double y0, double x1, double y1);
  void Join();
  /// Does the band's box from x0 to x1 touch anything added?
  bool Hit(double x0, double x1) const;

  struct Stretch {
    double lo, hi;
  };

 private:
  double y0_, y1_;
  std::vector<Stretch> open_;    // of boxes: (lo, hi), the ends not included
  std::vector<Stretch> closed_;  // of segments: [lo, hi]
};

}  // namespace vorlix::plot
