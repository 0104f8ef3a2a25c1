// layout.cc: text boxes from a per-character width, and box tests against
// boxes and segments.
#include "tools/plot/layout.h"

#include <algorithm>

namespace vorlix::plot {
namespace {

// Does the segment from (x0, y0) to (x1, y1) pass through b? The segment
// is clipped to b's slabs one axis at a time.
bool SegmentHits(double x0, double y0, double x1, double y1, const Box& b) {
  double t0 = 0;
  double t1 = 1;
  auto clip = [&](double p0, double d, double lo, double hi) {
    if (d == 0) return p0 >= lo && p0 <= hi;
    double a = (lo - p0) / d;
    double c = (hi - p0) / d;
    t0 = std::max(t0, std::min(a, c));
    t1 = std::min(t1, std::max(a, c));
    return t0 <= t1;
  };
  return clip(x0, x1 - x0, b.x0, b.x1) && clip(y0, y1 - y0, b.y0, b.y1);
}

}  // namespace

bool Box::Overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }

bool Box::Inside(const Box& o) const {
  return x0 >= o.x0 && x1 <= o.x1 && y0 >= o.y0 && y1 <= o.y1;
}

Box TextBox(const std::string& text, double x, double baseline, double font_size, bool bold,
            Anchor anchor) {
  double width = static_cast<double>(text.size()) * font_size * (bold ? 0.7 : 0.6);
  double left = anchor == Anchor::kStart    ? x
                : anchor == Anchor::kMiddle ? x - width / 2
                                            : x - width;
  return {left - 1, baseline - 0.95 * font_size, left + width + 1, baseline + 0.3 * font_size};
}

bool Obstacles::Hit(const Box& b) const {
  for (const Box& o : boxes_) {
    if (o.Overlaps(b)) return true;
  }
  for (const Segment& s : segments_) {
    if (SegmentHits(s.x0, s.y0, s.x1, s.y1, b)) return true;
  }
  return false;
}

}  // namespace vorlix::plot
