/*
 * Checks the fitting of a score to an A4 print column from two sides. The first two tests and the
 * last feed hand-made systems, holding nothing but bar indices and widths, to the fitting
 * functions, so the expected weights and stretches can be worked out on paper. The relayout tests
 * load fixture scores and run relayoutForPrint on a live engraving 523 wide. That call changes the
 * engraving in place and answers a function that puts the screen settings back, so a test that
 * cares about the screen layout has to call it.
 */
#include "scoreprint/fit_a4.h"

#include <gtest/gtest.h>

#include "engraving/quick.h"
#include "test_support/qt_app.h"

using namespace tq::scoreprint;
using tq::engraving::ScoreEngraving;
using tq::engraving::System;

namespace {

// Fills in only the index and width of each bar; every other field of the system keeps its
// default. The index matters as much as the width, since the weights a step returns are looked up
// by it.
System systemOf(std::vector<std::pair<int, double>> bars) {
  System s;
  for (auto [index, width] : bars) {
    tq::engraving::SystemBar b;
    b.masterBar = index;
    b.width = width;
    s.bars.push_back(b);
  }
  return s;
}

std::unique_ptr<ScoreEngraving> engravingOf(const char* fixture) {
  auto e = std::make_unique<ScoreEngraving>();
  e->setSource(QStringLiteral(SCOREPRINT_FIXTURES "/") + fixture);
  return e;
}

}  // namespace

TEST(FitA4Equalize, MovesWeightsTowardsTheSystemsMean) {
  // Bars 100 and 200: mean 150, u = 2 x 100; the narrow one gains 50 x 2 / 200 = 0.5.
  const auto step = fitA4EqualizeStep({systemOf({{0, 100}, {1, 200}}), systemOf({{2, 150}, {3, 150.2}}), systemOf({{4, 300}})}, {});
  EXPECT_TRUE(step.changed);
  ASSERT_GE(step.w.size(), 4u);
  EXPECT_DOUBLE_EQ(step.w[0], 1.5);
  EXPECT_DOUBLE_EQ(step.w[1], 0.5);
  // Both bars lie 0.1 from their mean of 150.1 and u is 2 x 150 = 300, so each weight moves by 0.1
  // x 2 / 300, about 0.00067. That is under half a pixel, yet the weights still move; the uneven
  // first system is what makes the whole step count as changed.
  EXPECT_NEAR(step.w[2], 1 + 0.1 * 2 / 300, 1e-12);
  EXPECT_NEAR(step.w[3], 1 - 0.1 * 2 / 300, 1e-12);

  // The mean is 150.2 and both bars are 0.2 away from it, so the step reports no change, which
  // tells a repeated fit that it can stop.
  const auto even = fitA4EqualizeStep({systemOf({{0, 150}, {1, 150.4}})}, {2, 2});
  EXPECT_FALSE(even.changed) << "within half a pixel of the mean";

  // Weights stay within 0.2 to 5. The mean is 505, so the 10 px bar would be pushed far above 5
  // and the 1000 px bar far below 0.2 without the limits.
  const auto clamped = fitA4EqualizeStep({systemOf({{0, 10}, {1, 1000}})}, {4.9, 0.3});
  EXPECT_DOUBLE_EQ(clamped.w[0], 5);
  EXPECT_DOUBLE_EQ(clamped.w[1], 0.2);

  // The last system is left out of the mean: (100 + 200) / 2 = 150, whatever the 999. With a
  // single system nothing remains to average and the answer is 0.
  EXPECT_DOUBLE_EQ(fitA4MeanBarWidth({systemOf({{0, 100}, {1, 200}}), systemOf({{2, 999}})}), 150);
  EXPECT_DOUBLE_EQ(fitA4MeanBarWidth({systemOf({{0, 100}})}), 0);
}

TEST(FitA4OddTail, TunesTheStretchOfALoneLastBar) {
  const std::vector<System> tail{systemOf({{0, 200}, {1, 200}}), systemOf({{2, 100}})};
  // With no earlier sample the stretch is scaled in proportion: 0.9 x 200 / 100 = 1.8. The force
  // and width just seen come back as the sample, which the next call needs to draw a line through
  // two points.
  const auto first = fitA4EqualizeOddTail(tail, 200, std::nullopt, 0.9);
  ASSERT_TRUE(first.stretch.has_value());
  EXPECT_DOUBLE_EQ(*first.stretch, 1.8) << "f x mean / l";
  ASSERT_TRUE(first.sample.has_value());
  EXPECT_DOUBLE_EQ(first.sample->force, 0.9);
  EXPECT_DOUBLE_EQ(first.sample->width, 100);

  // From (0.9, 100) to (1.8, 160): slope 66.7, so 1.8 + 40 / 66.7 = 2.4.
  const std::vector<System> closer{systemOf({{0, 200}, {1, 200}}), systemOf({{2, 160}})};
  const auto second = fitA4EqualizeOddTail(closer, 200, first.sample, 1.8);
  ASSERT_TRUE(second.stretch.has_value());
  EXPECT_NEAR(*second.stretch, 2.4, 1e-9);

  // The bar is 0.7 px off a mean of 200, a share of 0.0035, so no new stretch is offered.
  const std::vector<System> near{systemOf({{0, 200}, {1, 200}}), systemOf({{2, 200.7}})};
  EXPECT_FALSE(fitA4EqualizeOddTail(near, 200, std::nullopt, 0.9).stretch) << "within 0.004 of the mean";
  const std::vector<System> two{systemOf({{0, 200}, {1, 100}})};
  EXPECT_FALSE(fitA4EqualizeOddTail(two, 150, std::nullopt, 0.9).stretch) << "only a last system of one bar";
  const std::vector<System> tiny{systemOf({{0, 200}, {1, 200}}), systemOf({{2, 1}})};
  EXPECT_FALSE(fitA4EqualizeOddTail(tiny, 200, std::nullopt, 0.9).stretch) << "a bar of 1 px is left alone";
}

TEST(FitA4Relayout, PutsTwoBarsInEverySystemAndLeavesALoneLastBarUnjustified) {
  tq::test_support::qtApp();
  // In the first file three full systems and one lone bar make 3 x 2 + 1 = 7 bars, the odd count
  // that leaves the last system unjustified.
  const struct { const char* file; int systems; bool lastJustified; } cases[] = {
      {"print-7.gp5", 4, false}, {"print-8.gp5", 4, true}, {"print-40.gp5", 20, true}};
  for (const auto& c : cases) {
    auto e = engravingOf(c.file);
    ASSERT_EQ(e->status(), "ok") << c.file;
    e->setTracks({0, 1});
    auto restore = relayoutForPrint(*e, 523);
    ASSERT_TRUE(restore) << c.file;
    const auto& systems = e->layout()->systems();
    ASSERT_EQ(static_cast<int>(systems.size()), c.systems) << c.file;
    for (std::size_t s = 0; s + 1 < systems.size(); ++s) {
      EXPECT_EQ(systems[s].bars.size(), 2u) << c.file << " system " << s;
      EXPECT_TRUE(systems[s].justified);
      EXPECT_EQ(systems[s].indent, 0) << "no track names";
    }
    EXPECT_EQ(systems.back().justified, c.lastJustified) << c.file;
    if (!c.lastJustified) {
      EXPECT_EQ(systems.back().bars.size(), 1u);
      EXPECT_LT(systems.back().width, 523 * 0.75) << "a lone bar is not spread across the page";
    }
  }
}

TEST(FitA4Relayout, EvensTheBarsOfEachSystemAndRestoresTheScreenLayout) {
  tq::test_support::qtApp();
  auto e = engravingOf("print-40.gp5");
  e->setTracks({0, 1});
  e->setWidth(1200);
  e->setBarsPerRow(4);
  e->setScale(1.2);
  // The score is copied into a second engraving, so measuring the unfitted layout leaves the
  // settings of e alone. Width, scale, bars per row and starting stretch match the print layout,
  // which leaves the fit itself as the difference being measured.
  auto unevenBefore = [&] {
    // Before the fit, the same bars laid two to a system at equal weights.
    ScoreEngraving plain;
    plain.setScore(*e->score());
    plain.setTracks({0, 1});
    plain.setShowTrackNames(false);
    plain.setWidth(523);
    plain.setScale(0.75);
    plain.setBarsPerRow(2);
    plain.setStretch(0.9);
    double worst = 0;
    for (const System& s : plain.layout()->systems())
      if (s.bars.size() == 2) worst = std::max(worst, std::abs(s.bars[0].width - s.bars[1].width));
    return worst;
  }();
  auto restore = relayoutForPrint(*e, 523);
  double worst = 0;
  for (const System& s : e->layout()->systems())
    if (s.bars.size() == 2) worst = std::max(worst, std::abs(s.bars[0].width - s.bars[1].width));
  EXPECT_GT(unevenBefore, 20) << "the fixture's bars differ in width";
  EXPECT_LT(worst, unevenBefore / 4);
  // The screen settings have to be back before the next relayout, because the checks at the end
  // expect the second restore to return to 1200 wide and four bars a row, not to a print layout.
  restore(Rerender::yes);

  // One track alone: a half note and four beats of sixteenths share a system, natural widths 1 : 2.7.
  e->setTracks({0});
  restore = relayoutForPrint(*e, 523);
  for (const System& s : e->layout()->systems()) {
    if (s.bars.size() != 2) continue;
    const double mean = (s.bars[0].width + s.bars[1].width) / 2;
    EXPECT_LT(std::abs(s.bars[0].width - s.bars[1].width), 0.1 * mean) << "system " << s.index;
  }
  EXPECT_EQ(e->barsPerRow(), FITA4_BARS_PER_ROW);
  EXPECT_DOUBLE_EQ(e->scale(), FITA4_PRINT_SCALE);

  // Width, bars per row and scale return to what the test set. Track names, bar weights and
  // stretch were never set here, so they must return to the engraving's own defaults.
  restore(Rerender::yes);
  EXPECT_EQ(e->width(), 1200);
  EXPECT_EQ(e->barsPerRow(), 4);
  EXPECT_DOUBLE_EQ(e->scale(), 1.2);
  EXPECT_TRUE(e->showTrackNames());
  EXPECT_TRUE(e->barWeights().empty());
  EXPECT_DOUBLE_EQ(e->stretch(), 1);
}

// A printed system holds what the layout's own fill puts in its fullest-but-one systems, at least two.
TEST(FitA4BarsPerRow, TakesTheFewestBarsOfTheFilledSystemsButTheLastAndNeverUnderTwo) {
  // Numbers the bars on through all systems, as in a real score, and makes each 100 wide, so the
  // cases differ only in their bar counts.
  auto systems = [](std::vector<int> counts) {
    std::vector<System> out;
    int bar = 0;
    for (int n : counts) {
      std::vector<std::pair<int, double>> bars;
      for (int i = 0; i < n; ++i) bars.push_back({bar++, 100});
      out.push_back(systemOf(bars));
    }
    return out;
  };
  const struct {
    std::vector<int> filled;
    int perRow;
  } cases[] = {
      {{5, 4, 5, 2}, 4},  // the last system's two bars do not count
      {{6, 6, 6}, 6},
      {{1, 1, 1}, 2},     // wide bars: still two, squeezed
      {{3}, 2},           // one system: nothing to learn from
      {{}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(fitA4BarsPerRow(systems(c.filled)), c.perRow) << c.filled.size();
}
