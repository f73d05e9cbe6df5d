/*
 * Lays an engraving out again for paper so that the bars within a system come out about equally
 * wide. relayoutForPrint sets the print size, learns from a first layout how many bars a row
 * takes, then repeats the layout while correcting the bar weights and the stretch of a lone last
 * bar, until both settle or the passes run out. The step functions only compute from measured
 * widths, and relayoutForPrint applies their results. The function it returns puts the earlier
 * settings back.
 */
#include "scoreprint/fit_a4.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPointer>

#include "engraving/quick.h"

namespace tq::scoreprint {

using engraving::ScoreEngraving;
using engraving::System;

// Each weight moves by its bar's distance from the mean, counted in widths of the system's
// smallest bar, since count / u equals 1 / smallest. Widths 100, 200 and 150 with weights of 1
// give 1.5, 0.5 and 1. A system of one bar has nothing to even out and is skipped.
EqualizeStep fitA4EqualizeStep(const std::vector<System>& systems, std::vector<double> weights) {
  EqualizeStep out;
  for (const System& s : systems) {
    const std::size_t count = s.bars.size();
    if (count < 2) continue;
    double total = 0, smallest = s.bars.front().width;
    for (const auto& b : s.bars) {
      total += b.width;
      smallest = std::min(smallest, b.width);
    }
    const double mean = total / static_cast<double>(count);
    const double u = static_cast<double>(count) * smallest;
    for (const auto& b : s.bars)
      if (std::abs(b.width - mean) > FITA4_EQ_TOL_PX) out.changed = true;
    if (!(u > 1 && mean > 1)) continue;
    for (const auto& b : s.bars) {
      if (b.masterBar < 0) continue;
      const auto k = static_cast<std::size_t>(b.masterBar);
      if (weights.size() <= k) weights.resize(k + 1, 1.0);
      const double w = weights[k] > 0 ? weights[k] : 1.0;
      weights[k] = std::clamp(w + (mean - b.width) * static_cast<double>(count) / u, 0.2, 5.0);
    }
  }
  out.w = std::move(weights);
  return out;
}

// Systems of one bar are left out, so a lone last bar does not pull the mean it is matched to. A
// result of 0 makes fitA4EqualizeOddTail do nothing.
double fitA4MeanBarWidth(const std::vector<System>& systems) {
  double total = 0;
  std::size_t bars = 0;
  for (const System& s : systems) {
    if (s.bars.size() < 2) continue;
    for (const auto& b : s.bars) total += b.width;
    bars += s.bars.size();
  }
  return bars ? total / static_cast<double>(bars) : 0;
}

// Seeks the stretch that brings a lone last bar to the mean width. The first try assumes
// proportion: force 1 and width 100 against a mean of 150 give 1.5. If that yields 140, the two
// samples have a slope of 80, and the next try is 1.5 + 10 / 80 = 1.625.
OddTailStep fitA4EqualizeOddTail(const std::vector<System>& systems, double mean, std::optional<TailSample> previous,
                                 double currentForce) {
  OddTailStep out;
  out.sample = previous;
  if (!(mean > 1) || systems.empty() || systems.back().bars.size() != 1) return out;
  const double l = systems.back().bars.front().width;
  if (!(l > 1)) return out;
  if (std::abs(l - mean) <= std::max(0.5, 0.004 * mean)) return out;
  const double f = currentForce > 0 ? currentForce : FITA4_STRETCH;
  double next = f * mean / l;
  // Two forces almost alike would mean dividing by nearly nothing, and a flat or falling slope
  // gives no direction; both cases keep the proportional guess.
  if (previous && std::abs(previous->force - f) > 0.01) {
    const double slope = (l - previous->width) / (f - previous->force);
    if (slope > 0.5) next = f + (mean - l) / slope;
  }
  next = std::clamp(next, 0.2, 12.0);
  if (std::abs(next - f) > 0.01) out.stretch = next;
  out.sample = TailSample{f, l};
  return out;
}

void fitA4WriteBarWeights(ScoreEngraving& engraving, const std::vector<double>& weights) {
  // Writes one weight for each bar, so an empty list resets the engraving to even weights.
  std::vector<double> all(static_cast<std::size_t>(engraving.barCount()), 1.0);
  for (std::size_t k = 0; k < all.size() && k < weights.size(); ++k) all[k] = weights[k] > 0 ? weights[k] : 1.0;
  engraving.setBarWeights(std::move(all));
}

namespace {
double systemSpread(const System& s) {
  if (s.bars.size() < 2) return 0;
  double lo = s.bars.front().width, hi = lo;
  for (const auto& b : s.bars) {
    lo = std::min(lo, b.width);
    hi = std::max(hi, b.width);
  }
  return hi - lo;
}
}  // namespace

int fitA4BarsPerRow(const std::vector<engraving::System>& filledSystems) {
  int fewest = 0;
  // The last system is left out because it may hold just the remaining bars. With fewer than two
  // systems fewest stays 0 and the constant decides.
  for (std::size_t i = 0; i + 1 < filledSystems.size(); ++i) {
    const int n = static_cast<int>(filledSystems[i].bars.size());
    fewest = fewest == 0 ? n : std::min(fewest, n);
  }
  return std::max(FITA4_BARS_PER_ROW, fewest);
}

PrintRestore relayoutForPrint(ScoreEngraving& engraving, double widthPx, const PrintRelayoutOptions& options) {
  struct Kept {
    double width, scale, stretch;
    int barsPerRow;
    bool justifyLast, trackNames;
    std::vector<double> weights;
  };
  const Kept kept{engraving.width(),           engraving.scale(),          engraving.stretch(),
                  engraving.barsPerRow(),      engraving.justifyLastSystem(), engraving.showTrackNames(),
                  engraving.barWeights()};
  // The restore function can be called after the engraving is destroyed, so it holds a guarded
  // pointer and then does nothing.
  QPointer<ScoreEngraving> target(&engraving);
  PrintRestore restore = [target, kept](Rerender rerender) {
    if (!target) return;
    target->setWidth(kept.width);
    target->setScale(kept.scale);
    target->setStretch(kept.stretch);
    target->setBarsPerRow(kept.barsPerRow);
    target->setJustifyLastSystem(kept.justifyLast);
    target->setShowTrackNames(kept.trackNames);
    target->setBarWeights(kept.weights);
    if (rerender == Rerender::yes) target->layout();
  };

  auto render = [&] {
    if (options.beforeRender) options.beforeRender(engraving);
    return engraving.layout();
  };
  engraving.setWidth(std::max(80.0, std::round(widthPx)));
  engraving.setShowTrackNames(false);
  engraving.setScale(options.scale > 0 ? options.scale : FITA4_PRINT_SCALE);
  engraving.setStretch(FITA4_STRETCH);
  fitA4WriteBarWeights(engraving, {});
  // The layout's own fill first, to learn how many bars a system takes; every system then holds that many.
  engraving.setBarsPerRow(0);
  engraving.setJustifyLastSystem(false);
  const engraving::ScoreLayout* filled = render();
  const int perRow = filled ? fitA4BarsPerRow(filled->systems()) : FITA4_BARS_PER_ROW;
  engraving.setBarsPerRow(perRow);
  // A short last system is not stretched across the page.
  engraving.setJustifyLastSystem(engraving.barCount() % perRow == 0);
  const engraving::ScoreLayout* layout = render();
  if (!layout) {
    // The settings are put back here, so the caller gets an empty function with nothing left to
    // restore.
    restore(Rerender::yes);
    return {};
  }
  std::vector<double> weights = engraving.barWeights();
  std::optional<TailSample> sample;
  // Per system, its most even layout so far and the weights it had then. A step that leaves a
  // system more uneven than that overshot (bars of very different natural widths swing from one
  // side to the other): that system goes halfway back towards those weights instead.
  std::vector<double> best;
  std::vector<double> good = weights;
  for (int pass = 0; pass < FITA4_EQ_MAX_PASSES && layout; ++pass) {
    const auto& systems = layout->systems();
    // Starting from infinity, a system's first measurement counts as its best and cannot be judged
    // worse.
    if (best.size() < systems.size()) best.resize(systems.size(), std::numeric_limits<double>::infinity());
    EqualizeStep eq = fitA4EqualizeStep(systems, weights);
    for (std::size_t i = 0; i < systems.size(); ++i) {
      const double now = systemSpread(systems[i]);
      const bool worse = now > best[i] + FITA4_EQ_TOL_PX;
      if (!worse) best[i] = now;
      for (const auto& b : systems[i].bars) {
        if (b.masterBar < 0) continue;
        const auto k = static_cast<std::size_t>(b.masterBar);
        if (k >= weights.size() || k >= good.size() || k >= eq.w.size()) continue;
        if (!worse) {
          good[k] = weights[k];
        } else {
          // A weight that went from 1 to 1.8 and overshot becomes 1.4. changed is set so that the
          // new weights are written and laid out.
          eq.w[k] = (weights[k] + good[k]) / 2;
          eq.changed = true;
        }
      }
    }
    const double mean = fitA4MeanBarWidth(systems);
    OddTailStep tail = fitA4EqualizeOddTail(systems, mean, sample, engraving.stretch());
    sample = tail.sample;
    if (!eq.changed && !tail.stretch) break;
    if (eq.changed) {
      weights = std::move(eq.w);
      // Only a system's weights against one another change its bars (the system is stretched to the
      // width whatever they add up to): kept at a mean of one, the room the layout gives a bar's words
      // stays as wide on the page as it asks.
      for (const auto& system : systems) {
        double sum = 0;
        int counted = 0;
        for (const auto& b : system.bars)
          if (b.masterBar >= 0 && static_cast<std::size_t>(b.masterBar) < weights.size()) sum += weights[static_cast<std::size_t>(b.masterBar)], ++counted;
        // The sum has to be complete before any weight is scaled. Weights 1, 2 and 3 add up to 6
        // over 3 bars, so each is halved to 0.5, 1 and 1.5.
        if (counted < 2 || !(sum > 0)) continue;
        for (const auto& b : system.bars)
          if (b.masterBar >= 0 && static_cast<std::size_t>(b.masterBar) < weights.size())
            weights[static_cast<std::size_t>(b.masterBar)] *= counted / sum;
      }
      fitA4WriteBarWeights(engraving, weights);
    }
    if (tail.stretch) engraving.setStretch(*tail.stretch);
    // New weights and stretch show in the widths only after a fresh layout, which the next pass
    // measures. If it fails the loop ends, and the restore function is still returned.
    layout = render();
  }
  return restore;
}

}  // namespace tq::scoreprint
