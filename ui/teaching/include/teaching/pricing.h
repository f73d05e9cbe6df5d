#pragma once
// What a lesson costs: a student's rate (their own, the one they are given, or the rate card by place
// and mode), the price of a length of lesson and of a held lesson, and the price rule the figures
// and reminders use. Pure; any thread.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "teaching/figures.h"

namespace tq::teaching {

struct Rate {
  QString id;
  std::optional<QString> placeId, mode;
  QString label;
  std::optional<std::int64_t> amountCents;
  QString currency = QStringLiteral("EUR");
  int perMinutes = 60;
  std::optional<std::int64_t> sortOrder, deletedAt;
};

struct Place {
  QString id;
  QString kind, name;
  std::optional<std::int64_t> deletedAt;
};

// Nothing without a place, "online" for an online place, "in-person" for any other.
std::optional<QString> modeOfPlace(const Place* place);
// The student's own rate ("student:<id>", "Custom rate") when they have `rateCents`.
Rate ownRateOf(const Student& student);
std::optional<Rate> rateForStudent(const Student& student, const std::vector<Rate>& rates,
                                   const std::vector<Place>& places);
std::optional<std::int64_t> lessonPriceCents(const std::optional<Rate>& rate, std::optional<double> minutes);
std::optional<std::int64_t> heldLessonCents(const Student* student, const std::vector<Rate>& rates,
                                            const std::vector<Place>& places, std::optional<double> minutes);
// Prices a held lesson by its held minutes; copies the lists it is given.
PriceOf makePriceOf(std::vector<Rate> rates, std::vector<Place> places);

}  // namespace tq::teaching
