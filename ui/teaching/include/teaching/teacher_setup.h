#pragma once
// How a teacher describes their practice: the ways they teach, their places, the rate card's rows
// derived from both, the wizard's steps and what finishing the wizard writes. The rules are pure;
// `finishTeacherSetup` writes through the data layer on the main thread.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "teaching/pricing.h"

namespace tq::teaching {

class TeachingData;

struct TeachingModes {
  bool online = false, inPerson = false, privateTeacher = false, school = false;
  bool none() const { return !online && !inPerson && !privateTeacher && !school; }
};

struct PlaceLike {
  QString key, kind, name;
};

struct RateRow {
  QString key, label;
  std::optional<QString> placeKey, mode;
};

// The rate card's rows: "One lesson" without places; else one per private place (or "Private · in
// person"), "Private · online", then one per school.
std::vector<RateRow> deriveRateRows(const TeachingModes& modes, const std::vector<PlaceLike>& places);
// The first rate with exactly this place and mode (null meaning none), or null.
const Rate* findRate(const std::vector<Rate>& rates, const std::optional<QString>& placeId,
                     const std::optional<QString>& mode);
// The only live rate without a place, when there is exactly one.
const Rate* soleUnboundRate(const std::vector<Rate>& rates);
QString placeIcon(const QString& kind);

enum class SetupStep { instruments, how, where, rates };
QString setupStepText(SetupStep step);  // "instruments", "how", "where", "rates"
bool privateRoomsApply(const TeachingModes& modes);
bool schoolsApply(const TeachingModes& modes);
std::vector<SetupStep> setupSteps(const TeachingModes& modes);

struct PendingPlace {
  QString key;
  std::optional<QString> existingId;
  QString kind, name;
  std::vector<int> weekdays;
};
// The places the wizard shows: with online chosen and no online place, "auto:online" is added.
std::vector<PendingPlace> shownPlaces(const TeachingModes& modes, std::vector<PendingPlace> places);

struct RateAnswer {
  std::optional<std::int64_t> amountCents;
  int perMinutes = 60;
};

// The wizard's pending answers; a missing one keeps what is stored.
struct SetupAnswers {
  std::optional<QStringList> instruments;
  std::optional<TeachingModes> modes;
  std::optional<std::vector<PendingPlace>> places;  // set once the teacher edited the places
  std::optional<std::map<QString, RateAnswer>> rates;
  std::optional<QString> currency;
  bool skipRates = false;  // finished by skipping the last question
};

// Profile, places and rates as the finished wizard leaves them.
void finishTeacherSetup(TeachingData& data, const SetupAnswers& answers, std::int64_t nowMs);

}  // namespace tq::teaching
