/*
 * Works out which setup steps, places and rate rows fit the way a teacher works, and stores the
 * finished setup. The answers reach finishTeacherSetup, which writes the profile, then the places,
 * then the rates, since a rate needs the id of its place. Rows from deriveRateRows carry a key
 * made of place and mode, and the same key finds the teacher's answer for that row. An answer that
 * was not given leaves the stored data as it is.
 */
#include "teaching/teacher_setup.h"

#include <algorithm>

#include "teaching/rows.h"
#include "teaching/teaching_data.h"

namespace tq::teaching {

namespace {

// Defined by exclusion, so an unknown kind also counts as a private place.
bool isPrivatePlace(const QString& kind) { return kind != QLatin1String("school") && kind != QLatin1String("online"); }

// Falls back to default modes when there is no row, no text, or text that is not a JSON object.
TeachingModes storedModes(db::Database& db) {
  TeachingModes m;
  const Rows prefs = selectRows(db, "teacher_prefs", "id = 'default'");
  const auto text = prefs.empty() ? std::nullopt : optText(prefs.front(), "teachingModes");
  if (!text) return m;
  // With exceptions turned off, bad JSON yields a discarded value, which the object check below
  // catches.
  const tq::Json on = tq::Json::parse(text->toStdString(), nullptr, false);
  if (!on.is_object()) return m;
  // Strict comparison: a stored 1 or "true" does not count as on.
  auto flag = [&](const char* key) { return on.contains(key) && on[key] == true; };
  m.online = flag("online");
  m.inPerson = flag("inPerson");
  m.privateTeacher = flag("private");
  m.school = flag("school");
  return m;
}

// The keys must match those storedModes reads; note that privateTeacher is stored as "private".
tq::Json modesJson(const TeachingModes& m) {
  return {{"online", m.online}, {"inPerson", m.inPerson}, {"private", m.privateTeacher}, {"school", m.school}};
}

tq::Json weekdaysJson(const std::vector<int>& days) {
  // No chosen weekdays is stored as null, not as an empty array.
  if (days.empty()) return nullptr;
  tq::Json out = tq::Json::array();
  for (int d : days) out.push_back(d);
  return out;
}

std::vector<double> weekdayNumbers(const std::vector<int>& days) { return {days.begin(), days.end()}; }

}  // namespace

// One row for each private place, at most one for online, then one for each school. Keys read
// "place|mode", with "-" for a missing part: a studio with key p1 and online switched on without
// an online place gives "p1|in-person" and "-|online". An empty place list gives the single
// general row, whatever the modes say.
std::vector<RateRow> deriveRateRows(const TeachingModes& modes, const std::vector<PlaceLike>& places) {
  if (places.empty()) return {{QStringLiteral("-|-"), QStringLiteral("One lesson"), std::nullopt, std::nullopt}};
  std::vector<RateRow> rows;
  const QString inPerson = QStringLiteral("in-person");
  bool anyPrivate = false;
  for (const PlaceLike& p : places)
    if (isPrivatePlace(p.kind)) {
      anyPrivate = true;
      rows.push_back({p.key + QStringLiteral("|in-person"), QStringLiteral("Private \u00b7 ") + p.name, p.key, inPerson});
    }
  // A general in-person row stands in while no private place exists to carry the price.
  if (!anyPrivate && modes.inPerson)
    rows.push_back({QStringLiteral("-|in-person"), QStringLiteral("Private \u00b7 in person"), std::nullopt, inPerson});
  const auto online = std::find_if(places.begin(), places.end(), [](const PlaceLike& p) { return p.kind == "online"; });
  // An online place earns the row even with the online mode off. If there are several, the first
  // one supplies the key.
  if (online != places.end() || modes.online) {
    const std::optional<QString> key = online != places.end() ? std::optional(online->key) : std::nullopt;
    rows.push_back({key.value_or(QStringLiteral("-")) + QStringLiteral("|online"), QStringLiteral("Private \u00b7 online"),
                    key, QStringLiteral("online")});
  }
  // School rows have no mode, so their rates must be stored without one for findRate to match
  // them.
  for (const PlaceLike& p : places)
    if (p.kind == QLatin1String("school")) rows.push_back({p.key + QStringLiteral("|school"), p.name, p.key, std::nullopt});
  return rows;
}

// Both parts must match exactly, and an absent value matches just an absent value. The pointer
// leads into the given vector, so it holds while that vector lives unchanged.
const Rate* findRate(const std::vector<Rate>& rates, const std::optional<QString>& placeId,
                     const std::optional<QString>& mode) {
  for (const Rate& r : rates)
    if (r.placeId == placeId && r.mode == mode) return &r;
  return nullptr;
}

// The one undeleted rate without a place, whatever its mode. With two or more there is no telling
// which is meant, so the result is null.
const Rate* soleUnboundRate(const std::vector<Rate>& rates) {
  const Rate* only = nullptr;
  for (const Rate& r : rates) {
    if (r.deletedAt || r.placeId) continue;
    if (only) return nullptr;
    only = &r;
  }
  return only;
}

QString placeIcon(const QString& kind) {
  if (kind == QLatin1String("school")) return QStringLiteral("book");
  if (kind == QLatin1String("online")) return QStringLiteral("headphones");
  if (kind == QLatin1String("student-home")) return QStringLiteral("students");
  return QStringLiteral("journal");
}

QString setupStepText(SetupStep step) {
  switch (step) {
    case SetupStep::instruments: return QStringLiteral("instruments");
    case SetupStep::how: return QStringLiteral("how");
    case SetupStep::where: return QStringLiteral("where");
    case SetupStep::rates: return QStringLiteral("rates");
  }
  return {};
}

// In-person teaching at a school alone needs no private rooms: inPerson with school but without
// privateTeacher gives false.
bool privateRoomsApply(const TeachingModes& m) {
  return (m.inPerson && m.privateTeacher) || (m.inPerson && !m.school) || m.none();
}
bool schoolsApply(const TeachingModes& m) { return m.school || m.none(); }

std::vector<SetupStep> setupSteps(const TeachingModes& m) {
  std::vector<SetupStep> steps{SetupStep::instruments, SetupStep::how};
  // The place step drops out when neither kind of place applies, for example for someone who
  // teaches online and nowhere else.
  if (privateRoomsApply(m) || schoolsApply(m)) steps.push_back(SetupStep::where);
  steps.push_back(SetupStep::rates);
  return steps;
}

// Takes the list by value and may append one online place. That entry has no existingId, so
// finishTeacherSetup creates it.
std::vector<PendingPlace> shownPlaces(const TeachingModes& modes, std::vector<PendingPlace> places) {
  const bool hasOnline = std::any_of(places.begin(), places.end(), [](const PendingPlace& p) { return p.kind == "online"; });
  if (modes.online && !hasOnline)
    places.push_back({QStringLiteral("auto:online"), std::nullopt, QStringLiteral("online"), QStringLiteral("Online"), {}});
  return places;
}

// Stores the answers in a fixed order: profile, places, rates. Absent optional answers skip their
// part, while an answered place list is taken as the complete list.
void finishTeacherSetup(TeachingData& data, const SetupAnswers& a, std::int64_t nowMs) {
  db::Database& db = data.database();
  const bool writeRates = a.rates && !a.skipRates;
  tq::Json profile = {{"setupDoneAt", nowMs}};
  if (a.instruments) {
    tq::Json list = tq::Json::array();
    for (const QString& i : *a.instruments) list.push_back(i.toStdString());
    profile["instruments"] = list;
  }
  if (a.modes) profile["modes"] = modesJson(*a.modes);
  if (a.currency && !a.skipRates) profile["currency"] = a.currency->toStdString();
  // Read before the profile is written; it is the currency for the rates when the answers bring
  // none.
  const QString storedCurrency = [&] {
    const Rows prefs = selectRows(db, "teacher_prefs", "id = 'default'");
    const auto c = prefs.empty() ? std::nullopt : optText(prefs.front(), "currency");
    return c && !c->isEmpty() ? *c : QStringLiteral("EUR");
  }();
  const TeachingModes modes = a.modes.value_or(storedModes(db));
  data.setTeacherProfile(profile);

  // Taken before new places are created, so the deletion pass below compares just the places that
  // were there beforehand.
  const std::vector<Place> stored = mapRows<Place>(selectRows(db, "teaching_places", "deleted_at IS NULL", {}, "sort_order"), placeFrom);
  std::vector<PendingPlace> pending;
  if (a.places) {
    pending = shownPlaces(modes, *a.places);
  } else {
    // Weekdays are left empty here, which is fine because these entries serve to map ids and build
    // rate rows and are not written back.
    for (const Place& p : stored) pending.push_back({p.id, p.id, p.kind, p.name, {}});
    pending = shownPlaces(modes, pending);
  }
  std::map<QString, QString> idOfKey;
  for (const PendingPlace& p : pending) {
    if (p.existingId) {
      idOfKey[p.key] = *p.existingId;
      // Without a place answer the entries came from the store with empty weekdays, so writing
      // them would erase the stored ones.
      if (a.places)
        data.updatePlace(p.existingId->toStdString(),
                         {{"kind", p.kind.toStdString()}, {"name", p.name.toStdString()}, {"weekdays", weekdaysJson(p.weekdays)}});
    } else {
      const auto days = p.weekdays.empty() ? std::nullopt : std::optional(weekdayNumbers(p.weekdays));
      idOfKey[p.key] = QString::fromStdString(data.createPlace(p.kind, p.name, days));
    }
  }
  // A stored place the teacher took off the list is soft-deleted. This must not run when the place
  // question was not answered.
  if (a.places)
    for (const Place& s : stored)
      if (std::none_of(pending.begin(), pending.end(), [&](const PendingPlace& p) { return p.existingId == s.id; }))
        data.softDeletePlace(s.id.toStdString());

  if (!writeRates) return;
  const std::vector<Rate> rates = mapRows<Rate>(selectRows(db, "teaching_rates", "deleted_at IS NULL", {}, "sort_order"), rateFrom);
  std::vector<PlaceLike> likes;
  for (const PendingPlace& p : pending) likes.push_back({p.key, p.kind, p.name});
  const QString currency = a.currency.value_or(storedCurrency);
  for (const RateRow& row : deriveRateRows(modes, likes)) {
    const auto answer = a.rates->find(row.key);
    if (answer == a.rates->end()) continue;  // an untouched row keeps its stored rate
    // The row's key becomes a stored id here. The lookup finds an entry because the rows were
    // built from the same pending list that filled the map.
    const std::optional<QString> placeId = row.placeKey ? std::optional(idOfKey[*row.placeKey]) : std::nullopt;
    const Rate* rate = findRate(rates, placeId, row.mode);
    // The general row takes over a single rate without a place even if it has a mode; the update
    // below then clears that mode.
    if (!rate && !row.placeKey && !row.mode) rate = soleUnboundRate(rates);
    const RateAnswer& ans = answer->second;
    if (ans.amountCents) {
      if (rate) {
        data.updateRate(rate->id.toStdString(),
                        {{"placeId", placeId ? tq::Json(placeId->toStdString()) : tq::Json(nullptr)},
                         {"mode", row.mode ? tq::Json(row.mode->toStdString()) : tq::Json(nullptr)},
                         {"label", row.label.toStdString()},
                         {"amountCents", *ans.amountCents},
                         {"perMinutes", ans.perMinutes},
                         {"currency", currency.toStdString()}});
      } else {
        data.createRate({.placeId = placeId ? std::optional(placeId->toStdString()) : std::nullopt,
                         .mode = row.mode, .label = row.label, .currency = currency,
                         .amountCents = double(*ans.amountCents), .perMinutes = double(ans.perMinutes)});
      }
    } else if (rate) {
      data.updateRate(rate->id.toStdString(), {{"amountCents", nullptr}});
    }
  }
}

}  // namespace tq::teaching
