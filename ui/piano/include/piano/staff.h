#pragma once
// The staff the piano writes its chords on: a treble or bass staff (the clef following the music
// with hysteresis) or a grand staff, the newest chords that fit the width, ledger lines, sharps or
// flats and octave marks. `layoutStaff` turns a history into lines, glyphs and marks to paint;
// `PianoStaffItem` paints them with the kit's music glyphs. Interface thread.

#include <QQuickPaintedItem>
#include <QVariantList>
#include <vector>

#include "piano/keyboard.h"

namespace tq::piano {

enum class Clef { treble, bass };

// Drawn widths of the clefs and the notehead at their staff heights.
struct StaffMetrics {
  double gClefWidth = 0;
  double fClefWidth = 0;
  double noteheadWidth = 0;
};
// From the music glyph table.
const StaffMetrics& staffMetrics();

struct StaffLine {
  double x1, y1, x2, y2;
  enum class Kind { staff, ledger, join } kind;
};
struct StaffGlyph {
  enum class Kind { gClef, fClef, notehead, sharp, flat } kind;
  double x, y;  // the glyph's origin (its reference point on the staff)
  bool newest = false;
};
struct StaffMark {
  bool above;  // "8va" above, "8vb" below
  double x, y;
};
struct StaffDrawing {
  double height = 172;
  std::vector<StaffLine> lines;
  std::vector<StaffGlyph> glyphs;
  std::vector<StaffMark> marks;
};

inline constexpr double kLineGap = 11, kStep = 5.5, kGrandGap = 88, kTopMargin = 49, kBottomMargin = 79;
inline constexpr double kEventWidth = 42.9, kAccidentalRoom = 17.6, kClefPad = 24.2;

int diatonicIndex(int note);  // C4 = 28
StaffDrawing layoutStaff(const std::vector<std::vector<int>>& history, Accidental accidental, bool grand, double width,
                         const StaffMetrics& metrics = staffMetrics());

class PianoStaffItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QVariantList history READ history WRITE setHistory NOTIFY historyChanged)
  Q_PROPERTY(QString accidental READ accidental WRITE setAccidental NOTIFY accidentalChanged)
  Q_PROPERTY(bool grand READ grand WRITE setGrand NOTIFY grandChanged)
  Q_PROPERTY(QColor primary MEMBER primary_ NOTIFY colorsChanged)
  Q_PROPERTY(QColor textColor MEMBER text_ NOTIFY colorsChanged)
  Q_PROPERTY(QColor dimColor MEMBER dim_ NOTIFY colorsChanged)

 public:
  explicit PianoStaffItem(QQuickItem* parent = nullptr);
  QVariantList history() const { return historyVariant_; }
  void setHistory(const QVariantList& h);
  QString accidental() const { return accidental_ == Accidental::flat ? "flat" : "sharp"; }
  void setAccidental(const QString& a);
  bool grand() const { return grand_; }
  void setGrand(bool g);
  void paint(QPainter* painter) override;

 signals:
  void historyChanged();
  void accidentalChanged();
  void grandChanged();
  void colorsChanged();

 private:
  void relayout();
  QVariantList historyVariant_;
  std::vector<std::vector<int>> history_;
  Accidental accidental_ = Accidental::sharp;
  bool grand_ = false;
  QColor primary_{"#E2A33C"}, text_{"#F2F2F4"}, dim_{"#82828C"};
};

}  // namespace tq::piano
