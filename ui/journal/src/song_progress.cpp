#include "journal/song_progress.h"

#include <QColor>
#include <algorithm>
#include <cmath>

#include "db/section_preset.h"
#include "db/study_levels.h"
#include "foundation/date_formats.h"

namespace tq::journal {
namespace {

double number(const tq::Json& row, const char* key, double fallback) {
  auto it = row.find(key);
  return it != row.end() && it->is_number() ? it->get<double>() : fallback;
}

}  // namespace

int songLevel(const tq::Json& song, const std::vector<tq::Json>& sections) {
  if (sections.empty()) return db::effectiveLevel(song);
  double sum = 0;
  for (const auto& s : sections) sum += number(s, "studyLevel", 0);
  const double mean = sum / static_cast<double>(sections.size());
  return std::clamp(static_cast<int>(std::floor(mean + 0.5)), 0, PROGRESS_LEVEL_MAX);
}

SongBpm songBpm(const tq::Json& song, const std::vector<tq::Json>& sections) {
  SongBpm out;
  const double songTarget = number(song, "targetBpm", 0);
  if (sections.empty()) {
    auto it = song.find("currentBpm");
    if (it != song.end() && it->is_number()) out.current = static_cast<long long>(it->get<double>());
    out.target = static_cast<long long>(songTarget);
    return out;
  }
  out.fromSections = true;
  long long highestTarget = 0;
  for (const auto& s : sections) {
    const db::EffectiveBpm e = db::effectiveSectionBpm(s, song);
    if (e.current) out.current = out.current ? std::min(*out.current, *e.current) : *e.current;
    if (e.target) highestTarget = std::max(highestTarget, *e.target);
  }
  out.target = highestTarget == 0 ? static_cast<long long>(songTarget) : highestTarget;
  return out;
}

std::map<std::string, std::vector<tq::Json>> groupSectionsByPiece(const std::vector<tq::Json>& sections) {
  std::map<std::string, std::vector<tq::Json>> out;
  for (const auto& s : sections)
    if (s.contains("pieceId") && s["pieceId"].is_string()) out[s["pieceId"].get<std::string>()].push_back(s);
  return out;
}

const std::vector<tq::Json>& NO_SECTIONS() {
  static const std::vector<tq::Json> none;
  return none;
}

QString progressColor(double level) {
  if (!std::isfinite(level)) level = 0;
  level = std::clamp(level, 0.0, double(PROGRESS_LEVEL_MAX));
  const double u = std::clamp((level - 1) / 9.0, 0.0, 1.0);
  const QColor bad(0xF4, 0x55, 0x4A), good(0x4A, 0xDE, 0x80);
  auto lerp = [u](double a, double b) { return a + (b - a) * u; };
  const double h = lerp(bad.hslHueF(), good.hslHueF());
  const double s = lerp(bad.hslSaturationF(), good.hslSaturationF());
  const double l = lerp(bad.lightnessF(), good.lightnessF());
  // Channels from the exact conversion, so the scale meets its end colours exactly.
  auto channel = [&](double n) {
    const double k = std::fmod(n + h * 12.0, 12.0);
    const double a = s * std::min(l, 1 - l);
    const double v = l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    return std::clamp(static_cast<int>(std::floor(v * 255 + 0.5)), 0, 255);
  };
  return QStringLiteral("#%1%2%3")
      .arg(channel(0), 2, 16, QLatin1Char('0'))
      .arg(channel(8), 2, 16, QLatin1Char('0'))
      .arg(channel(4), 2, 16, QLatin1Char('0'))
      .toUpper();
}

std::vector<ChartPoint> sparklinePoints(const std::vector<double>& values, double w, double h) {
  if (!(w > 0) || values.size() < 2) return {};
  const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
  const double lo = *mn, range = *mx - *mn > 0 ? *mx - *mn : 1;
  const double n = static_cast<double>(values.size());
  std::vector<ChartPoint> out;
  for (std::size_t i = 0; i < values.size(); ++i)
    out.push_back({4 + static_cast<double>(i) / (n - 1) * (w - 8), h - 6 - (values[i] - lo) / range * (h - 12)});
  return out;
}

HistoryChart historyChart(const std::vector<BpmPoint>& points, double target, double w) {
  HistoryChart c;
  if (!(w > 0) || points.size() < 2) return c;
  c.drawn = true;
  c.x1 = w - 10;
  const std::int64_t first = points.front().date, last = points.back().date;
  const double span = static_cast<double>(last - first);
  const double n = static_cast<double>(points.size());
  c.lo = target;
  c.hi = target;
  for (const auto& p : points) {
    c.lo = std::min(c.lo, p.bpm);
    c.hi = std::max(c.hi, p.bpm);
  }
  const double range = c.hi - c.lo > 0 ? c.hi - c.lo : 1;
  auto yOf = [&](double bpm) { return 176 - (bpm - c.lo) / range * 160; };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double t = span > 0 ? static_cast<double>(points[i].date - first) / span : static_cast<double>(i) / (n - 1);
    c.points.push_back({c.x0 + t * (c.x1 - c.x0), yOf(points[i].bpm)});
  }
  c.targetY = yOf(target);
  c.targetLabelBelow = c.targetY - 16 < 16;
  const int count = std::min<int>(5, static_cast<int>(points.size()));
  for (int k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / (count - 1);
    std::int64_t date;
    if (span > 0) date = first + static_cast<std::int64_t>(std::llround(t * span));
    else date = points[static_cast<std::size_t>(std::llround(t * (n - 1)))].date;
    const QString text = foundation::fmtDayMonth(date);
    if (std::any_of(c.dateLabels.begin(), c.dateLabels.end(), [&](const DateLabel& d) { return d.text == text; })) continue;
    const double x = c.x0 + t * (c.x1 - c.x0);
    c.dateLabels.push_back({x, std::clamp(x - 28, 0.0, w - 56), text});
  }
  return c;
}

}  // namespace tq::journal
