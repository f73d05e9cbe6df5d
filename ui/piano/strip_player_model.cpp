/*
 * Connects a StripPlayer to Qt, the piano layer and the guided tour. One constructor wires the
 * real voice, timers and tour, the other takes them from the caller, and both finish in build.
 * Player events become signals, and a played note is reported to the tour while its play beat is
 * on. When that beat ends, the keys still down are dropped.
 */
#include "foundation/timers.h"
#include "piano/piano_layer.h"
#include "piano/piano_screen.h"
#include "tour/tour_store.h"

namespace tq::piano {

StripPlayerModel::StripPlayerModel(QObject* parent) : QObject(parent) {
  PianoLayer& layer = PianoLayer::instance();
  StripVoice voice;
  voice.setUp = [this] {
    PianoLayer& l = PianoLayer::instance();
    l.pianoSetup(l.tuningRefHz());
    l.pianoSetProgram(program_);
  };
  voice.on = [this](int note, int velocity) { PianoLayer::instance().pianoNoteOn(note, velocity, program_); };
  voice.off = [](int note) { PianoLayer::instance().pianoNoteOff(note); };
  voice.stopIfIdle = [] { PianoLayer::instance().pianoStopIfIdle(); };
  voice.teardown = [] { PianoLayer::instance().pianoTeardown(); };
  tour_.atPlayBeat = [] { return tour::TourStore::instance().atBeat({QStringLiteral("tools-play")}); };
  tour_.setPlayed = [] { tour::TourStore::instance().setSignal(QStringLiteral("pianoPlayed"), true); };
  build(std::move(voice), [] { return foundation::makeQtTimer(); });
  // Connected after build, since the handler uses player_. A note-on with velocity 0 counts as a
  // release, as is usual in MIDI.
  connect(&layer, &PianoLayer::midiNote, this,
          [this](int note, int velocity, bool on) { player_->midiNote(note, on && velocity > 0); });
  connect(&tour::TourStore::instance(), &tour::TourStore::changed, this, &StripPlayerModel::tourChanged);
  atPlayBeat_ = tour_.atPlayBeat();
}

StripPlayerModel::StripPlayerModel(StripVoice voice, StripPlayer::TimerFactory timers, Tour tour, QObject* parent)
    : QObject(parent), tour_(std::move(tour)) {
  build(std::move(voice), std::move(timers));
  // A caller may leave the tour functions empty, so they are tested before use.
  atPlayBeat_ = tour_.atPlayBeat && tour_.atPlayBeat();
}

StripPlayerModel::~StripPlayerModel() = default;

void StripPlayerModel::build(StripVoice voice, StripPlayer::TimerFactory timers) {
  StripEvents events;
  events.played = [this] {
    if (tour_.atPlayBeat && tour_.atPlayBeat() && tour_.setPlayed) tour_.setPlayed();
  };
  events.swiped = [this] { emit swiped(); };
  events.litChanged = [this] { emit litChanged(); };
  player_ = std::make_unique<StripPlayer>(std::move(voice), std::move(events), std::move(timers));
}

void StripPlayerModel::setSheet(bool sheet) {
  if (sheet == sheet_) return;
  sheet_ = sheet;
  player_->setSheet(sheet);
  emit sheetChanged();
}

QVariantList StripPlayerModel::litNotes() const {
  QVariantList out;
  // Goes through the strip's range in rising order, so a lit MIDI note outside it is not listed.
  for (int n = kStripLo; n <= kStripHi; ++n)
    if (player_->lit(n)) out.push_back(n);
  return out;
}

void StripPlayerModel::tourChanged() {
  const bool now = tour_.atPlayBeat && tour_.atPlayBeat();
  // Acts only on the change from on to off. Other tour changes leave held notes alone.
  if (atPlayBeat_ && !now) player_->dropAll();
  atPlayBeat_ = now;
}

}  // namespace tq::piano
