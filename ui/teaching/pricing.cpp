/*
 * Finds the rate that applies to a student and turns it into the price of a lesson in cents.
 * heldLessonCents asks for a package price first, then has rateForStudent choose a rate and
 * lessonPriceCents scale it to the minutes. An empty result means no price is known, which is not
 * the same as a price of zero.
 */
#include "teaching/pricing.h"

#include <cmath>

#include "internal/rounding.h"

namespace tq::teaching {

std::optional<QString> modeOfPlace(const Place* place) {
  if (!place) return std::nullopt;
  return place->kind == QLatin1String("online") ? QStringLiteral("online") : QStringLiteral("in-person");
}

Rate ownRateOf(const Student& s) {
  Rate r;
  r.id = QStringLiteral("student:") + s.id;
  r.placeId = s.placeId;
  r.label = QStringLiteral("Custom rate");
  r.amountCents = s.rateCents;
  r.currency = s.currency;
  r.perMinutes = s.defaultLessonMinutes > 0 ? s.defaultLessonMinutes : 60;
  return r;
}

std::optional<Rate> rateForStudent(const Student& s, const std::vector<Rate>& rates, const std::vector<Place>& places) {
  std::vector<const Rate*> live;
  for (const Rate& r : rates)
    if (!r.deletedAt) live.push_back(&r);
  if (s.rateCents) return ownRateOf(s);
  // An id that matches no live rate does not end the search; the place and mode lookup below still
  // runs.
  if (s.rateId)
    for (const Rate* r : live)
      if (r->id == *s.rateId) return *r;

  const Place* place = nullptr;
  if (s.placeId)
    for (const Place& p : places)
      if (!p.deletedAt && p.id == *s.placeId) place = &p;
  const std::optional<QString> mode = modeOfPlace(place);
  auto first = [&](const std::optional<QString>& placeId, const std::optional<QString>& wantedMode) -> const Rate* {
    for (const Rate* r : live)
      if (r->placeId == placeId && r->mode == wantedMode) return r;
    return nullptr;
  };
  // Tries the closest match first: place and mode, place alone, mode alone, then a rate with
  // neither.
  const Rate* found = nullptr;
  if (s.placeId && mode) found = first(s.placeId, mode);
  if (!found && s.placeId) found = first(s.placeId, std::nullopt);
  if (!found && mode) found = first(std::nullopt, mode);
  if (!found) found = first(std::nullopt, std::nullopt);
  if (found) return *found;

  // Without a usable place, a single priced rate not tied to a place is taken whatever its mode.
  // With two or more the choice is ambiguous and there is no price.
  if (!mode) {
    const Rate* only = nullptr;
    int priced = 0;
    for (const Rate* r : live)
      if (!r->placeId && r->amountCents) {
        only = r;
        ++priced;
      }
    if (priced == 1) return *only;
  }
  return std::nullopt;
}

std::optional<std::int64_t> lessonPriceCents(const std::optional<Rate>& rate, std::optional<double> minutes) {
  if (!rate || !rate->amountCents) return std::nullopt;
  const double per = rate->perMinutes > 0 ? rate->perMinutes : 60;
  // Missing, non-finite or non-positive minutes count as one full rate unit; otherwise 3000 cents
  // per 60 minutes gives 2250 for 45.
  const double m = minutes && std::isfinite(*minutes) && *minutes > 0 ? *minutes : per;
  return roundCents(double(*rate->amountCents) * m / per);
}

std::optional<std::int64_t> heldLessonCents(const Student* s, const std::vector<Rate>& rates,
                                            const std::vector<Place>& places, std::optional<double> minutes) {
  if (!s) return std::nullopt;
  if (auto package = packageLessonCents(*s)) return package;
  return lessonPriceCents(rateForStudent(*s, rates, places), minutes);
}

PriceOf makePriceOf(std::vector<Rate> rates, std::vector<Place> places) {
  // The closure owns both vectors because the returned function outlives this call.
  return [rates = std::move(rates), places = std::move(places)](const Student* s, const LessonEvent& e) {
    return heldLessonCents(s, rates, places, double(heldMinutes(e)));
  };
}

}  // namespace tq::teaching
