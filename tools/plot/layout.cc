// layout.cc: text boxes from a per-character width, and box tests against
// boxes, and against boxes and segments within a band.
#include "tools/plot/layout.h"

#include <algorithm>

namespace vorlix::plot {
namespace {

// Sorts stretches and joins those that overlap; with touching, those that
// only touch too (segments' stretches include their ends).
void JoinStretches(std::vector<BandObstacles::Stretch>& all, bool touching) {
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.lo < b.lo; });
  size_t kept = 0;
  for (const auto& s : all) {
    if (kept > 0 && (s.lo < all[kept - 1].hi || (touching && s.lo == all[kept - 1].hi))) {
      all[kept - 1].hi = std::max(all[kept - 1].hi, s.hi);
    } else {
      all[kept++] = s;
    }
  }
  all.resize(kept);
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
  return false;
}

void BandObstacles::Add(const Box& b) {
  if (b.y0 < y1_ && y0_ < b.y1) open_.push_back({b.x0, b.x1});
}

// The part of the segment within the band, from t0 to t1 along it, and its
// stretch of x.
void BandObstacles::AddSegment(double x0, double y0, double x1, double y1) {
  double t0 = 0;
  double t1 = 1;
  double dy = y1 - y0;
  if (dy == 0) {
    if (y0 < y0_ || y0 > y1_) return;
  } else {
    double a = (y0_ - y0) / dy;
    double c = (y1_ - y0) / dy;
    t0 = std::max(t0, std::min(a, c));
    t1 = std::min(t1, std::max(a, c));
    if (t0 > t1) return;
  }
  double xa = x0 + t0 * (x1 - x0);
  double xb = x0 + t1 * (x1 - x0);
  closed_.push_back({std::min(xa, xb), std::max(xa, xb)});
}

void BandObstacles::Join() {
  JoinStretches(open_, false);
  JoinStretches(closed_, true);
}

bool BandObstacles::Hit(double x0, double x1) const {
  // The first stretch that ends after x0 (at x0, for a closed one) is the
  // leftmost that can reach into [x0, x1].
  auto box = std::upper_bound(open_.begin(), open_.end(), x0,
                              [](double x, const Stretch& s) { return x < s.hi; });
  if (box != open_.end() && box->lo < x1) return true;
  auto segment = std::lower_bound(closed_.begin(), closed_.end(), x0,
                                  [](const Stretch& s, double x) { return s.hi < x; });
  return segment != closed_.end() && segment->lo <= x1;
}

}  // namespace vorlix::plot
