/*
 * Parses SVG path data into a QPainterPath, giving nullopt for text that is empty or malformed.
 * The reader hands out commands, numbers and arc flags from one advancing position, and the parser
 * tracks the current point, the subpath start and the last control point so that relative and
 * smooth commands can be resolved. Arcs are converted to cubics, and nothing drawn before an error
 * is returned.
 */
#include "kit/svg_path.h"

#include <cmath>
#include <numbers>

namespace tq::kit {
namespace {

class Reader {
 public:
  explicit Reader(QStringView text) : s_(text) {}

  void skipSeparators() {
    while (i_ < s_.size() && (s_[i_].isSpace() || s_[i_] == u',')) ++i_;
  }
  bool atEnd() {
    skipSeparators();
    return i_ >= s_.size();
  }
  bool atNumber() {
    skipSeparators();
    if (i_ >= s_.size()) return false;
    const QChar c = s_[i_];
    return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
  }
  std::optional<QChar> command() {
    skipSeparators();
    if (i_ >= s_.size() || !s_[i_].isLetter()) return std::nullopt;
    return s_[i_++];
  }
  // A failed read can leave the position past a sign or a dot, so callers must give up on nullopt
  // rather than try another token.
  std::optional<double> number() {
    skipSeparators();
    const qsizetype start = i_;
    if (i_ < s_.size() && (s_[i_] == u'-' || s_[i_] == u'+')) ++i_;
    bool digits = false;
    while (i_ < s_.size() && s_[i_].isDigit()) ++i_, digits = true;
    if (i_ < s_.size() && s_[i_] == u'.') {
      ++i_;
      while (i_ < s_.size() && s_[i_].isDigit()) ++i_, digits = true;
    }
    if (!digits) return std::nullopt;
    if (i_ < s_.size() && (s_[i_] == u'e' || s_[i_] == u'E')) {
      qsizetype e = i_ + 1;
      if (e < s_.size() && (s_[e] == u'-' || s_[e] == u'+')) ++e;
      // The exponent is taken only when a digit follows, so in "2e" the number is 2 and the letter
      // stays unread.
      if (e < s_.size() && s_[e].isDigit()) {
        i_ = e;
        while (i_ < s_.size() && s_[i_].isDigit()) ++i_;
      }
    }
    bool ok = false;
    const double v = s_.sliced(start, i_ - start).toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
  }
  // Arc flags may be written without separators ("a1 1 0 011 1").
  std::optional<bool> flag() {
    skipSeparators();
    if (i_ >= s_.size() || (s_[i_] != u'0' && s_[i_] != u'1')) return std::nullopt;
    // Exactly one character is consumed: "011" yields the flags 0 and 1 and leaves 1 for the x
    // coordinate.
    return s_[i_++] == u'1';
  }

 private:
  QStringView s_;
  qsizetype i_ = 0;
};

// The endpoint arc of SVG as cubic segments of at most a quarter turn each.
void arcTo(QPainterPath& path, QPointF p0, double rx, double ry, double rotationDeg, bool large, bool sweep,
           QPointF p1) {
  if (p0 == p1) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(p1);
    return;
  }
  const double phi = rotationDeg * std::numbers::pi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double dx = (p0.x() - p1.x()) / 2, dy = (p0.y() - p1.y()) / 2;
  // Half the chord, turned into the ellipse's own axes, where the centre can be solved without the
  // rotation.
  const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too short to span the endpoints are scaled up together. From (0,0) to (10,0) with both
  // radii 1, x1 is -5 and lambda is 25, so the radii become 5.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After scaling, the numerator should be zero but may round slightly negative, which would make
  // the root NaN.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two ellipses fit the endpoints; the sign picks the centre that matches both flags.
  if (large == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const double cx = cosPhi * cx1 - sinPhi * cy1 + (p0.x() + p1.x()) / 2;
  const double cy = sinPhi * cx1 + cosPhi * cy1 + (p0.y() + p1.y()) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // atan2 gives the shorter way round, so a full turn is added or removed when its direction
  // disagrees with sweep.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // The small subtraction keeps an exact quarter turn that rounds up to 1.0000000001 from being
  // split into two segments.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / segments;
  // Handle length as a fraction of the derivative; about 0.5523 for a quarter turn.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double t) {
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return QPointF(cosPhi * ex - sinPhi * ey + cx, sinPhi * ex + cosPhi * ey + cy);
  };
  auto derivative = [&](double t) {
    const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return QPointF(cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey);
  };
  double t = theta1;
  for (int i = 0; i < segments; ++i) {
    const double t2 = t + step;
    // The last segment ends on p1 itself, so rounding can't leave a gap before the next command.
    const QPointF a = point(t), b = i + 1 == segments ? p1 : point(t2);
    path.cubicTo(a + k * derivative(t), b - k * derivative(t2), b);
    t = t2;
  }
}

}  // namespace

std::optional<QPainterPath> parseSvgPath(QStringView text) {
  Reader r(text);
  if (r.atEnd()) return std::nullopt;
  QPainterPath path;
  QPointF cur, start, lastControl;
  QChar previous;
  bool begun = false;
  while (!r.atEnd()) {
    const std::optional<QChar> cmd = r.command();
    if (!cmd) return std::nullopt;
    const QChar upper = cmd->toUpper();
    const bool rel = cmd->isLower();
    if (!begun && upper != u'M') return std::nullopt;
    begun = true;
    // Relative points are offset from cur, which changes only after a whole segment is read, so a
    // curve's control points and end share the same origin.
    auto pt = [&](double x, double y) { return rel ? cur + QPointF(x, y) : QPointF(x, y); };
    if (upper == u'Z') {
      path.closeSubpath();
      // A relative command after a close is measured from the subpath's start.
      cur = start;
      previous = upper;
      continue;
    }
    bool first = true;
    // The body runs once before looking for more numbers, so a command without its arguments is
    // rejected, while "L 1 1 2 2" draws two lines.
    do {
      auto n = [&r] { return r.number(); };
      if (upper == u'M' || upper == u'L' || upper == u'T') {
        // Separate declarators are evaluated left to right, which keeps x before y; function
        // arguments would not promise that order.
        auto x = n(), y = n();
        if (!x || !y) return std::nullopt;
        const QPointF p = pt(*x, *y);
        if (upper == u'M' && first) {
          path.moveTo(p);
          start = p;
        } else if (upper == u'T') {
          // The control point is mirrored through the current point: with cur (10,0) and
          // lastControl (5,5) it becomes (15,-5). After other commands there is nothing to mirror,
          // so cur is used.
          const QPointF c = (previous == u'Q' || previous == u'T') ? 2 * cur - lastControl : cur;
          path.quadTo(c, p);
          lastControl = c;
        } else {
          path.lineTo(p);
        }
        cur = p;
      } else if (upper == u'H' || upper == u'V') {
        auto v = n();
        if (!v) return std::nullopt;
        const QPointF p = upper == u'H' ? QPointF(rel ? cur.x() + *v : *v, cur.y())
                                        : QPointF(cur.x(), rel ? cur.y() + *v : *v);
        path.lineTo(p);
        cur = p;
      } else if (upper == u'C' || upper == u'S') {
        std::optional<double> v[6];
        const int count = upper == u'C' ? 6 : 4;
        for (int i = 0; i < count; ++i)
          if (!(v[i] = n())) return std::nullopt;
        QPointF c1, c2, p;
        if (upper == u'C') {
          c1 = pt(*v[0], *v[1]), c2 = pt(*v[2], *v[3]), p = pt(*v[4], *v[5]);
        } else {
          // Only a preceding cubic supplies a control point to mirror; lastControl may still hold
          // one from an older or quadratic segment.
          c1 = (previous == u'C' || previous == u'S') ? 2 * cur - lastControl : cur;
          c2 = pt(*v[0], *v[1]), p = pt(*v[2], *v[3]);
        }
        path.cubicTo(c1, c2, p);
        lastControl = c2;
        cur = p;
      } else if (upper == u'Q') {
        auto x1 = n(), y1 = n(), x = n(), y = n();
        if (!x1 || !y1 || !x || !y) return std::nullopt;
        const QPointF c = pt(*x1, *y1), p = pt(*x, *y);
        path.quadTo(c, p);
        lastControl = c;
        cur = p;
      } else if (upper == u'A') {
        auto rx = n(), ry = n(), rot = n();
        if (!rx || !ry || !rot) return std::nullopt;
        auto large = r.flag(), sweep = r.flag();
        auto x = n(), y = n();
        if (!large || !sweep || !x || !y) return std::nullopt;
        const QPointF p = pt(*x, *y);
        arcTo(path, cur, *rx, *ry, *rot, *large, *sweep, p);
        cur = p;
      } else {
        return std::nullopt;
      }
      // Repeated coordinates after a moveto are linetos.
      previous = upper == u'M' ? QChar(u'L') : upper;
      first = false;
    } while (r.atNumber());
  }
  return path;
}

}  // namespace tq::kit
