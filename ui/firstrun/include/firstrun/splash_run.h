#pragma once
// The splash's run: waiting for the motion preference and the fonts, measuring, the animation clock,
// the hand-over fade, and `done` exactly once. Every time is read from the process clock when the
// view ticks (once a frame), so tests move a fake clock and tick. Main thread.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

namespace tq::firstrun {

class SplashRun : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
  Q_PROPERTY(bool shortForm READ shortForm NOTIFY changed)
  Q_PROPERTY(double clockMs READ clockMs NOTIFY changed)
  Q_PROPERTY(double total READ total NOTIFY changed)
  Q_PROPERTY(double opacity READ opacity NOTIFY changed)
  Q_PROPERTY(int measureRound READ measureRound NOTIFY changed)
  Q_PROPERTY(QString handFamily READ handFamily NOTIFY fontsChanged)
  Q_PROPERTY(QString wordmarkFamily READ wordmarkFamily NOTIFY fontsChanged)
  Q_PROPERTY(QVariantList sentence READ sentence CONSTANT)
 public:
  enum class Phase { idle, wait, measure, run, handover, finished };
  explicit SplashRun(QObject* parent = nullptr);

  Phase phase() const { return phase_; }
  QString phaseName() const;
  bool shortForm() const { return short_; }
  double clockMs() const { return clock_; }
  double total() const;
  double opacity() const { return opacity_; }
  int measureRound() const { return measureRound_; }
  QString handFamily() const { return handFamily_; }
  QString wordmarkFamily() const { return wordmarkFamily_; }
  QVariantList sentence() const;
  // The wordmark's pieces for the product name the host gives (the built-in name when empty).
  Q_INVOKABLE QVariantList wordmarkOf(const QString& productName) const;

  // Starts waiting, installs the embedded faces and asks the desktop for its motion preference.
  Q_INVOKABLE void start(bool shortForm);
  // Starts waiting and leaves the fonts and the preference to be told.
  void begin(bool shortForm);
  void setMotionPreference(bool reduced);
  void setFontsSettled(const QString& handFamily, const QString& wordmarkFamily);
  // Every box the current form needs is known (for the current measuring round).
  Q_INVOKABLE void setMeasured(int round);
  Q_INVOKABLE void windowResized();
  Q_INVOKABLE void tap();
  Q_INVOKABLE void tick();

  // The drawn values, for bindings that pass the clock so they follow it.
  Q_INVOKABLE double reveal(int line, double t) const;
  Q_INVOKABLE double pen(int line, double t) const;
  Q_INVOKABLE double keyPrint(int line, double endFraction, double t) const;
  Q_INVOKABLE double evaporation(int n, double t) const;
  Q_INVOKABLE double conversion(double t) const;
  Q_INVOKABLE double flourish(double t) const;
  Q_INVOKABLE double shortWordmark(double t) const;
  Q_INVOKABLE double tilt(int line) const;
  Q_INVOKABLE double shift(int line) const;
  Q_INVOKABLE double scaleFor(double w, double h) const;

 Q_SIGNALS:
  void changed();
  void fontsChanged();
  void done();

 private:
  void enter(Phase phase, double now);
  void maybeMeasure(double now);
  void finish();
  double now() const;

  Phase phase_ = Phase::idle;
  bool short_ = false;
  std::optional<bool> reduced_;
  bool fontsSettled_ = false;
  QString handFamily_, wordmarkFamily_;
  double enteredAt_ = 0;   // when the current phase began
  double clock_ = 0;
  double opacity_ = 1;
  std::optional<double> handOverAt_;  // the finished picture holds until then
  int measureRound_ = 0;
  bool doneSent_ = false;
};

// Installs the embedded handwriting face and the wordmark's face; answers their family names, empty
// where a face could not be installed (the platform default then stands in).
struct SplashFaces {
  QString hand, wordmark;
};
SplashFaces installSplashFaces();

// Asks the desktop whether it wants reduced motion ("enable-animations" of the desktop settings
// portal); calls back once, with false when nothing answers.
void readReducedMotion(QObject* context, std::function<void(bool)> answer);

}  // namespace tq::firstrun
