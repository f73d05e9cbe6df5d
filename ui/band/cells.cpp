/*
 * Keeps a process-wide registry of drum cells, short event lists looked up by style, slot, level,
 * pulse count, role and two flags, and uses it to build the drum runs for one bar. Cells arrive
 * from JSON or directly as structs, and both routes end in registerCells. A bar is first divided
 * into planned cells with roles and flags, then each planned cell is matched to a registered one,
 * loosening the match step by step, and its events are scaled to beats. The bundled index is
 * loaded on the first hasCells query, so meterDrumRuns makes that query before it reads the
 * registry.
 */
#include "band/cells.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "band/styles.h"

namespace tq::band {
namespace {

using CellKey = std::tuple<QString, QChar, CellLevel, int, CellRole, bool, bool>;

struct CellRegistry {
  std::map<CellKey, std::vector<MeterCell>> lists;
  bool loaded = false;
};

CellRegistry& cells() {
  static CellRegistry r;
  return r;
}

void ensureLoaded() {
  if (cells().loaded) return;
  // Set before loading, so a missing or unreadable asset is not tried again on later queries.
  cells().loaded = true;
  loadBundledCells();
}

std::optional<CellRole> roleOf(const std::string& text) {
  if (text == "head") return CellRole::head;
  if (text == "K") return CellRole::K;
  if (text == "S") return CellRole::S;
  if (text == "-") return CellRole::quiet;
  return std::nullopt;
}

bool valid(const MeterCell& c) { return !c.style.isEmpty() && (c.slot == u'A' || c.slot == u'B') && c.pulses > 0; }

// Candidates in order of preference, starting with the role itself. S and quiet never stand in for
// another role, so a style that has only head or K cells can still fill each place.
std::vector<CellRole> fallbackRoles(CellRole role) {
  switch (role) {
    case CellRole::quiet: return {CellRole::quiet, CellRole::K, CellRole::head};
    case CellRole::S: return {CellRole::S, CellRole::K, CellRole::head};
    case CellRole::K: return {CellRole::K, CellRole::head};
    case CellRole::head: return {CellRole::head, CellRole::K};
  }
  return {role};
}

// Place 0 is head, then S and K alternate: four places give head, S, K, S.
CellRole placeRole(int place) { return place == 0 ? CellRole::head : (place % 2 == 1 ? CellRole::S : CellRole::K); }

}  // namespace

QChar roleChar(CellRole role) {
  switch (role) {
    case CellRole::head: return u'h';
    case CellRole::K: return u'K';
    case CellRole::S: return u'S';
    case CellRole::quiet: return u'-';
  }
  return u'?';
}

// Cells that share a key are kept as variants. A repeated variant number replaces the earlier cell
// but still counts in the result; invalid cells are skipped and not counted.
int registerCells(const std::vector<MeterCell>& list) {
  int count = 0;
  for (const MeterCell& c : list) {
    if (!valid(c)) continue;
    auto& slot = cells().lists[CellKey{c.style, c.slot, c.level, c.pulses, c.role, c.push, c.tail}];
    auto same = std::find_if(slot.begin(), slot.end(), [&](const MeterCell& o) { return o.variant == c.variant; });
    if (same != slot.end()) *same = c;
    else slot.push_back(c);
    ++count;
  }
  return count;
}

int registerCellIndex(const nlohmann::json& index) {
  // Accepts either a bare array or an object holding the array under "cells"; any other shape
  // registers nothing.
  const nlohmann::json* list = &index;
  if (index.is_object()) {
    const auto found = index.find("cells");
    if (found == index.end()) return 0;
    list = &*found;
  }
  if (!list->is_array()) return 0;
  std::vector<MeterCell> out;
  for (const auto& e : *list) {
    if (!e.is_object()) continue;
    const auto style = e.find("style");
    const auto slot = e.find("slot");
    const auto level = e.find("level");
    const auto pulses = e.find("pulses");
    const auto role = e.find("role");
    const auto events = e.find("events");
    if (style == e.end() || !style->is_string() || slot == e.end() || !slot->is_string() || level == e.end() ||
        !level->is_string() || pulses == e.end() || !pulses->is_number() || role == e.end() || !role->is_string() ||
        events == e.end() || !events->is_array())
      continue;
    const std::string s = slot->get<std::string>(), l = level->get<std::string>();
    const auto r = roleOf(role->get<std::string>());
    // An entry with an unknown slot, level or role is dropped alone, and the rest of the list
    // still loads. A pulse count such as 0.4 passes here but rounds to 0 below, and registerCells
    // then rejects it.
    if ((s != "A" && s != "B") || (l != "q" && l != "p") || !r || !(pulses->get<double>() > 0)) continue;
    MeterCell c;
    c.style = QString::fromStdString(style->get<std::string>());
    c.slot = QChar(s[0]);
    c.level = l == "q" ? CellLevel::q : CellLevel::p;
    c.pulses = static_cast<int>(std::lround(pulses->get<double>()));
    c.role = *r;
    c.push = e.value("push", false);
    c.tail = e.value("tail", false);
    c.variant = e.value("variant", 1);
    if (const auto w = e.find("weight"); w != e.end() && w->is_number()) c.weight = w->get<double>();
    for (const auto& ev : *events) {
      if (!ev.is_object()) continue;
      // Times and durations are counted in pulses, not beats; meterDrumRuns converts them.
      c.events.push_back({ev.value("t", 0.0), ev.value("dur", 0.1), ev.value("note", 36), ev.value("vel", 100)});
    }
    out.push_back(std::move(c));
  }
  return registerCells(out);
}

int loadBundledCells() {
  const std::optional<QByteArray> bytes = readArrangerAsset(QStringLiteral("/assets/arranger/cells/index.json"));
  if (!bytes) return 0;
  // With exceptions turned off, malformed JSON comes back as a discarded value, which counts as
  // zero cells.
  const nlohmann::json index = nlohmann::json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
  return index.is_discarded() ? 0 : registerCellIndex(index);
}

void resetCells() {
  cells().lists.clear();
  // Marks the empty registry as loaded, so the next query does not bring the bundled cells back.
  cells().loaded = true;
}

bool hasCells(const QString& style, QChar slot) {
  ensureLoaded();
  // Level, pulses, role and flags are ignored, so true means only that some cell exists, not that
  // a whole bar can be filled.
  for (const auto& [key, list] : cells().lists)
    if (std::get<0>(key) == style && std::get<1>(key) == slot && !list.empty()) return true;
  return false;
}

std::vector<PlannedCell> planCells(const charts::BarMeter& meter, const QString& style) {
  std::vector<PlannedCell> out;
  if (charts::isPulseMeter(meter)) {
    for (size_t k = 0; k < meter.cells.size(); ++k) {
      const charts::BeatGroup& g = meter.cells[k];
      PlannedCell c{g.at, g.len, g.pulses, placeRole(static_cast<int>(k)), CellLevel::p, false, false};
      // Only a closing K group of three or more pulses gets the tail flag: 2+2+3 gives head, S, K
      // with a tail, while a fourth group would be S and get none.
      c.tail = k + 1 == meter.cells.size() && g.pulses >= 3 && c.role == CellRole::K;
      out.push_back(c);
    }
    return out;
  }
  const int n = std::max(1, static_cast<int>(std::lround(meter.pulses)));
  std::vector<CellRole> roles;
  if (n == 3) {
    // Each case must supply three roles, because the loops below index roles up to n.
    switch (STYLE_WALTZ(style)) {
      case Waltz::alternate: roles = {CellRole::head, CellRole::S, CellRole::K}; break;
      case Waltz::oompahpah: roles = {CellRole::head, CellRole::S, CellRole::S}; break;
      case Waltz::backbeat3: roles = {CellRole::head, CellRole::quiet, CellRole::S}; break;
    }
  } else {
    for (int k = 0; k < n; ++k) roles.push_back(placeRole(k));
  }
  for (int k = 0; k < n; ++k)
    out.push_back({k * meter.pulse, meter.pulse, 1, roles[static_cast<size_t>(k)], CellLevel::q, false, false});
  int lastS = -1;
  for (int k = 0; k < n; ++k)
    if (roles[static_cast<size_t>(k)] == CellRole::S) lastS = k;
  // The place before the last S is pushed if it is K, or head in a two-pulse bar. With five pulses
  // (head, S, K, S, K) the third place gets push and the last gets tail.
  if (lastS >= 1) {
    PlannedCell& before = out[static_cast<size_t>(lastS - 1)];
    if (before.role == CellRole::K || (before.role == CellRole::head && n == 2)) before.push = true;
  }
  if (n > 1 && out.back().role == CellRole::K) out.back().tail = true;
  return out;
}

std::optional<std::vector<PatternRun>> meterDrumRuns(const QString& style, QChar slot, const charts::BarMeter& meter,
                                                     const Rng& rng, double limitBeats) {
  // Returning nullopt means no cell-based bar: for plain four-pulse meters, for a style and slot
  // without cells, or when a planned cell finds no match.
  if (!charts::isPulseMeter(meter) && std::lround(meter.pulses) == 4) return std::nullopt;
  if (!hasCells(style, slot)) return std::nullopt;
  const double end = std::min(meter.beats, limitBeats);
  std::vector<PatternRun> runs;
  for (const PlannedCell& planned : planCells(meter, style)) {
    if (!(planned.at < end)) continue;
    // Tried from the exact flags down to none. This loop sits inside the role loop, so an
    // unflagged cell of the wanted role wins over a flagged cell of a fallback role.
    const std::pair<bool, bool> flags[] = {
        {planned.push, planned.tail}, {planned.push, false}, {false, planned.tail}, {false, false}};
    std::optional<MeterCell> pick;
    for (CellRole role : fallbackRoles(planned.role)) {
      for (const auto& [push, tail] : flags) {
        const auto found = cells().lists.find(CellKey{style, slot, planned.level, planned.pulses, role, push, tail});
        if (found == cells().lists.end() || found->second.empty()) continue;
        pick = weightedFrom<MeterCell>(found->second, rng, [](const MeterCell& c) { return c.weight; });
        break;
      }
      if (pick) break;
    }
    // One unmatched place abandons the whole bar, so the result never has a gap.
    if (!pick) return std::nullopt;
    // Only the run length is cut at the limit; the pattern keeps its full length and all its
    // events.
    const double len = std::min(planned.len, end - planned.at);
    auto pattern = std::make_shared<ArrangerPattern>();
    pattern->style = style;
    pattern->lenBeats = planned.len;
    pattern->variant = pick->variant;
    // A cell of 3 pulses lasting 1.5 beats has 0.5-beat pulses, so an event at t = 2 lands on beat
    // 1.0 of the pattern.
    const double pulse = planned.len / planned.pulses;
    for (const NoteEvent& e : pick->events)
      pattern->events.push_back({e.t * pulse, std::max(0.05, e.dur * pulse), e.note, e.vel});
    // The id uses the planned role and flags even when a fallback supplied the cell; only the
    // variant comes from the pick. A pushed K of one pulse ends in "q1Kpv2" for variant 2.
    QString id = QStringLiteral("cell:") + style + u'.' + slot + u'.' + (planned.level == CellLevel::q ? u'q' : u'p') +
                 QString::number(planned.pulses) + (planned.role == CellRole::head ? QStringLiteral("head") : QString(roleChar(planned.role)));
    if (planned.push) id += u'p';
    if (planned.tail) id += u't';
    id += u'v' + QString::number(pick->variant);
    runs.push_back({std::move(pattern), planned.at, len, 0, id});
  }
  return runs;
}

}  // namespace tq::band
