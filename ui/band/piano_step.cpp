/*
 * Turns one bar of chord entries into piano notes in stages: it picks the hits, decides whether
 * the last one sounds the next chord early, gives each hit pitches and velocities, then trims
 * lengths and appends the notes to the caller's list. PianoState links the bars, so they must be
 * played in order with the same state; it holds what the previous bar left ringing, the phrase,
 * the last voicing and the chord names already met. The stages share one random source, so adding,
 * dropping or moving a draw shifts the choices that follow.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "band/piano.h"

namespace tq::band {
namespace {

// Beat positions are sums of doubles, so onsets are compared with this slack; without it a hit at
// 1.9999999999 would miss a chord that starts at 2.
constexpr double kOnsetTolerance = 1e-6;

QString nameOf(const MeasureChord& c) { return c.root + c.qual; }
// Ignores the bass note, so C and C/E count as one harmony here; sameChordAs tells them apart.
bool sameRootAndQuality(const MeasureChord& a, const MeasureChord& b) { return a.root == b.root && a.qual == b.qual; }
bool sameChordAs(const MeasureChord& a, const MeasureChord& b) {
  return a.root == b.root && a.qual == b.qual && a.bassNote == b.bassNote;
}

}  // namespace

// Expects bar.entries in ascending startBeat, because entryAt and the chord-change cut both keep
// the last entry that passes their test.
void pianoStep(const Style& style, const PianoBar& bar, const Rng& rng, PianoState& state, std::vector<ArrangerEvent>& out) {
  std::vector<const ChordEntry*> chords;
  for (const ChordEntry* e : bar.entries)
    if (!isNoChord(e->chord)) chords.push_back(e);
  if (chords.empty()) {
    // A bar without chords breaks the link to the previous one, so nothing is carried across it;
    // the heard names and the phrase stay as they are.
    state.carried.reset();
    state.anticipated.reset();
    return;
  }
  const QString id = QString::fromLatin1(style.id);
  const double barBeats = bar.meter.beats;
  const double pulse = bar.meter.pulse;
  // One chord per beat, but at least three: a 4-beat bar is dense from 4 chords, a 2-beat bar from
  // 3.
  const bool dense = static_cast<double>(chords.size()) >= std::max(3.0, barBeats);
  const bool threeOrMore = bar.entries.size() >= 3;
  std::vector<double> protectedSlots, chordSlots, bassSlots;
  for (const ChordEntry* e : chords) {
    chordSlots.push_back(e->startBeat);
    // state.heard grows only at the end of the function, so a new chord that occurs twice in this
    // bar is protected both times.
    if (!state.heard.count(nameOf(e->chord))) protectedSlots.push_back(e->startBeat);
  }
  for (const ArrangerEvent& b : bar.bassNotes) bassSlots.push_back(b.beatFrac);
  const bool tied = state.phrase.tied;
  const bool quarterBar = std::abs(pulse - 1) < kOnsetTolerance && bar.meter.pulses >= 4;
  // Finds the last chord that starts at or before t. A time ahead of the first chord falls to that
  // first chord, so the result is never null.
  const auto entryAt = [&](double t) {
    const ChordEntry* under = chords.front();
    for (const ChordEntry* e : chords)
      if (e->startBeat <= t + kOnsetTolerance) under = e;
    return under;
  };

  std::vector<CompHit> hits;
  bool denseBar = false;
  // Crowded bars get one hit per chord instead of a pattern, so no chord is passed over. The
  // staccato style comes here from three entries on, since its two fixed hits could not state
  // three chords.
  if (dense || (style.compTwoFourStaccato && quarterBar && threeOrMore)) {
    denseBar = true;
    for (size_t i = 0; i < chords.size(); ++i) {
      const ChordEntry* e = chords[i];
      // The previous bar already holds this chord up to the bar line, so it is not struck again. A
      // carried chord that stopped early does get a new hit.
      if (i == 0 && state.carried && state.carriedReachesEnd && e->startBeat < kOnsetTolerance && sameChordAs(*state.carried, e->chord)) continue;
      // A chord that runs past the bar line is clipped: one starting at beat 3 of 4 with a length
      // of 2 gets 1.
      hits.push_back({e->startBeat, std::min(e->durBeats, barBeats - e->startBeat), 74, QStringLiteral("dense%1").arg(i + 1),
                      CompHit::Role::only, false});
    }
  } else if (style.compTwoFourStaccato && quarterBar) {
    // Beats count from zero, so with a pulse of 1 the hits fall on 1 and 3, the second and fourth
    // beats, each a quarter of a beat long.
    const double len = std::min(0.25, pulse / 2);
    hits.push_back({pulse, len, 82, QStringLiteral("skank1"), CompHit::Role::head, false});
    hits.push_back({3 * pulse, len, 94, QStringLiteral("skank2"), CompHit::Role::last, false});
  } else {
    const std::vector<CompCell> pool = compCellsFor(id, bar.slot, bar.meter, style.compRole, style.padShape);
    if (!pool.empty()) {
      CompBarContext ctx;
      ctx.barBeats = barBeats;
      ctx.meter = bar.meter;
      ctx.phrasePos = bar.barInChorus % 8;
      ctx.isSectionStart = bar.sectionStart;
      ctx.isFillBar = bar.fillBar;
      ctx.chorusArc = bar.chorusArc;
      ctx.role = style.compRole;
      ctx.bassSlots = bassSlots;
      ctx.protectedSlots = protectedSlots;
      ctx.chordSlots = chordSlots;
      ctx.carriesFirstChord = state.carried && sameChordAs(*state.carried, chords.front()->chord);
      ctx.walking = bar.walking;
      ctx.noAdjacentSixteenths = style.noAdjacentSixteenths;
      ctx.compHold = style.compHold;
      ctx.downbeatBias = style.compDownbeatBias;
      hits = compBarHits(pool, state.phrase, rng, ctx);
    } else {
      // The key is the onset in millionths of a beat, so 1.5 becomes 1500000 and rounding noise
      // does not split a chord. The map also yields the hits in time order, which the later steps
      // rely on.
      std::map<long long, CompHit> byStart;
      for (const ChordEntry* e : chords)
        for (const PatternRun& run : planPatterns(id, Instrument::piano, bar.slot, e->durBeats, rng))
          for (const NoteEvent& n : runEvents(run)) {
            const double t = e->startBeat + n.t;
            const long long key = std::llround(t * 1e6);
            auto [it, fresh] = byStart.try_emplace(key, CompHit{t, n.dur, n.vel, patternId(*run.pattern), CompHit::Role::only, false});
            if (!fresh) {
              it->second.dur = std::max(it->second.dur, n.dur);
              it->second.vel = std::max(it->second.vel, n.vel);
            }
          }
      for (auto& [key, hit] : byStart) hits.push_back(hit);
    }
  }

  // Anticipation of the next chord by a pushed last hit.
  bool anticipate = false;
  std::optional<Voicing> anticipation;
  const MeasureChord* anticipatedChord = nullptr;
  // A push moves on to the next chord only if the root or quality changes; a new bass note alone
  // does not count.
  if (!hits.empty() && !denseBar && !tied && hits.back().push) {
    const ChordEntry* e = entryAt(hits.back().t);
    if (e->next && !sameRootAndQuality(*e->next, e->chord)) {
      const double r = rng();
      const double end = e->startBeat + e->durBeats;
      // The current chord must also sound elsewhere, in an earlier hit within its span or carried
      // in from the previous bar. Otherwise giving its only hit to the next chord would leave it
      // unheard.
      const bool stillHeard =
          std::any_of(hits.begin(), hits.end() - 1, [&](const CompHit& h) { return h.t >= e->startBeat - kOnsetTolerance && h.t < end - kOnsetTolerance; }) ||
          (e->startBeat < kOnsetTolerance && state.carried && sameChordAs(*state.carried, e->chord));
      if ((r < style.anticipation || style.noAdjacentSixteenths) && stillHeard) {
        anticipate = true;
        anticipatedChord = e->next;
        // No following chord is passed, so compVoicingForChord adds no alterations of its own
        // here.
        VoicingOptions o;
        o.role = style.compRole;
        o.voices = CHORUS_VOICES[std::clamp(bar.chorusArc, 0, 2)];
        o.plain = bar.plain;
        anticipation = compVoicingForChord(*e->next, style.comp, state.voicing, rng, o);
        markTied(state.phrase);
      }
    }
  }

  // Keyed by entry, not by chord name: repeated hits on one entry reuse its pitches, while the
  // same chord coming back later in the bar is voiced anew.
  std::map<const ChordEntry*, Voicing> voiced;
  std::optional<Voicing> carriedVoicing = state.anticipated;
  std::vector<ArrangerEvent> notes;
  struct Played {
    double t, end;
    std::vector<int> keys;
    size_t first, count;
    bool anticipated;
  };
  std::vector<Played> played;
  for (size_t i = 0; i < hits.size(); ++i) {
    const CompHit& h = hits[i];
    const ChordEntry* e = entryAt(h.t);
    const bool isAnticipated = anticipate && i + 1 == hits.size();
    Voicing v;
    bool carriedUsed = false;
    if (isAnticipated) {
      v = *anticipation;
    } else if (const auto found = voiced.find(e); found != voiced.end()) {
      v = found->second;
    } else if (carriedVoicing && state.carried && sameChordAs(*state.carried, e->chord)) {
      // A chord struck early in the last bar keeps exactly those pitches when it arrives. The copy
      // is cleared so that it serves one entry.
      v = *carriedVoicing;
      carriedVoicing.reset();
      carriedUsed = true;
      voiced[e] = v;
    } else {
      const auto bassPc = bassRootPc(e->chord);
      const double end = e->startBeat + e->durBeats;
      VoicingOptions o;
      // The root may be left out when a bass note struck within this chord's span already supplies
      // the expected pitch class, in whatever octave.
      o.bassOwnsRoot = bar.bassOn && bassPc && std::any_of(bar.bassNotes.begin(), bar.bassNotes.end(), [&](const ArrangerEvent& b) {
        return b.beatFrac >= e->startBeat - kOnsetTolerance && b.beatFrac < end - kOnsetTolerance && (b.note % 12) == *bassPc;
      });
      const auto rootPc = harmonyRootPc(e->chord);
      if (!e->chord.bassNote.isEmpty() && bassPc && rootPc && *bassPc != *rootPc) o.slashPc = bassPc;
      o.role = style.compRole;
      o.voices = bar.chorusArc == 0 ? (rng() < 0.6 ? 3 : 4) : (bar.chorusArc == 1 ? 4 : 5);
      o.next = e->next;
      o.plain = bar.plain;
      v = compVoicingForChord(e->chord, style.comp, state.voicing, rng, o);
      voiced[e] = v;
    }
    bool guideOnly = false;
    // An early chord, and a carried one at its first hit, sound whole. Otherwise hits at 62 or
    // below are thinned without a draw, and louder inner hits with a chance of 0.22.
    if (!isAnticipated && !carriedUsed) {
      if (h.vel <= 62) guideOnly = true;
      else if (h.role == CompHit::Role::inner && rng() < 0.22) guideOnly = true;
    }
    // A left hand may hold a fifth or a colour; a ghost hit sounds the chord by its guide tones alone.
    const std::vector<int>& ghost = v.guideTones.size() >= 2 ? v.guideTones : v.guide;
    const std::vector<int> keys = guideOnly && !ghost.empty() ? ghost : v.notes;
    // A swing hit at 0.5 with velocity 74 gains 7 and becomes 81 before hitVelocities shapes the
    // chord; thinned to guide tones it loses 6 and becomes 75.
    const int accent = compAccentPoints(style.compAccent, h.t, h.vel) + (isAnticipated ? ANTICIPATION_ACCENT : 0) - (guideOnly ? 6 : 0);
    const std::vector<int> vels = hitVelocities(keys, h.vel + accent);
    double dur = h.dur;
    if (isAnticipated) dur = std::max(dur, barBeats - h.t);
    const QString patternName = isAnticipated ? h.id + QLatin1String(ANTICIPATION_MARK) : h.id;
    // The hit's notes are marked by index and count, because pointers into notes would break when
    // the vector grows.
    played.push_back({h.t, 0, keys, notes.size(), keys.size(), isAnticipated});
    for (size_t k = 0; k < keys.size(); ++k)
      notes.push_back({bar.bar, h.t, Instrument::piano, keys[k], vels[k], dur, bar.slot, patternName});
  }
  // Lengths: cut at a next hit that brings a note this one lacks, and at a change of chord.
  for (size_t i = 0; i < played.size(); ++i) {
    Played& p = played[i];
    double cut = barBeats;
    if (i + 1 < played.size()) {
      // A following hit whose keys are all held already does not cut: {52, 58, 64} rings on
      // through a ghost of {52, 58}.
      const Played& next = played[i + 1];
      const bool brings = std::any_of(next.keys.begin(), next.keys.end(), [&](int k) { return std::find(p.keys.begin(), p.keys.end(), k) == p.keys.end(); });
      if (brings) cut = std::min(cut, next.t);
    }
    if (!p.anticipated) {
      // Scans bar.entries rather than chords, so an entry without a chord also ends the sound.
      const ChordEntry* sounding = nullptr;
      for (const ChordEntry* e : bar.entries)
        if (e->startBeat <= p.t + kOnsetTolerance) sounding = e;
      for (const ChordEntry* e : bar.entries)
        if (e->startBeat > p.t + kOnsetTolerance && sounding && !sameChordAs(e->chord, sounding->chord)) {
          cut = std::min(cut, e->startBeat);
          break;
        }
    }
    for (size_t k = p.first; k < p.first + p.count; ++k) {
      ArrangerEvent& n = notes[k];
      // A hit at 1.5 with length 2 and a cut at 3 is shortened to 1.5. The floor keeps a length
      // from reaching zero or below.
      n.durBeats = std::max(0.05, std::min(n.durBeats, std::min(cut, barBeats) - n.beatFrac));
      if (p.anticipated) n.durBeats = std::max(n.durBeats, barBeats - n.beatFrac);
    }
  }
  out.insert(out.end(), notes.begin(), notes.end());

  // What the next bar inherits.
  state.anticipated.reset();
  state.carried.reset();
  state.carriedReachesEnd = false;
  if (anticipate && anticipatedChord) {
    state.carried = *anticipatedChord;
    state.anticipated = anticipation;
  } else if (!hits.empty() && hits.back().push) {
    // A push that stayed on its own chord hands over the chord without a voicing: the next bar
    // knows it was heard but picks the pitches again.
    state.carried = entryAt(hits.back().t)->chord;
  }
  if (!notes.empty()) {
    const ArrangerEvent& last = notes.back();
    state.carriedReachesEnd = last.beatFrac + last.durBeats >= barBeats - kOnsetTolerance;
  }
  for (const ChordEntry* e : chords) state.heard.insert(nameOf(e->chord));
}

}  // namespace tq::band
