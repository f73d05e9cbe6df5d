#pragma once
// The texts and choices of the field editors: durations, dates on a row, the money editor's
// currencies and typing text, the duration presets. Pure; any thread. The QML side asks through
// the `FieldFormats` singleton.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <optional>
#include <vector>

namespace tq::kit {

inline constexpr const char* NOT_SET = "Set";

// 45 -> "45 min", 60 -> "1h", 90 -> "1h 30m".
QString fmtMinutes(int minutes);
// The presets 30, 45, 60, 90 that lie within min..max.
QList<int> durationPresets(int min, int max);
// The day in the user's locale (numeric year, short month, numeric day); "15 Dec 2026" without one.
QString fmtFieldDate(std::int64_t ms);
// The amount as typed in the money editor: 1500 -> "15", 1250 -> "12.5".
QString moneyTypingText(std::int64_t cents);

// The date editor's month grid: six weeks from the week holding the 1st, weeks starting on
// `firstDay` (1 Monday .. 7 Sunday). Days are local day starts; days outside min..max are disabled.
struct DayCell {
  std::int64_t ms = 0;
  int day = 0;
  bool inMonth = false;
  bool enabled = true;
};
std::vector<DayCell> monthGrid(int year, int month, int firstDay, std::optional<std::int64_t> minMs,
                               std::optional<std::int64_t> maxMs);
// The day the picker opens on: the value, else the default, else today, moved into min..max.
std::int64_t pickerStartDay(std::optional<std::int64_t> value, std::optional<std::int64_t> defaultDate,
                            std::int64_t nowMs, std::optional<std::int64_t> minMs, std::optional<std::int64_t> maxMs);

struct Currency {
  const char* code;
  const char* symbol;
};
const QList<Currency>& CURRENCIES();
// A code not in the list stands for itself.
QString currencySymbol(const QString& code);

class FieldFormats : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList currencies READ currencies CONSTANT)
 public:
  using QObject::QObject;
  Q_INVOKABLE QString fmtMinutes(int minutes) const { return kit::fmtMinutes(minutes); }
  Q_INVOKABLE QVariantList durationPresets(int min, int max) const;
  Q_INVOKABLE QString fmtFieldDate(double ms) const { return kit::fmtFieldDate(static_cast<std::int64_t>(ms)); }
  Q_INVOKABLE QString fmtTime(int minutes) const;
  // -1 for text that is not a time.
  Q_INVOKABLE int parseTimeLoose(const QString& text) const;
  Q_INVOKABLE QString fmtMoney(double cents, const QString& currency) const;
  // -1 for text that is not an amount.
  Q_INVOKABLE double parseMoney(const QString& text) const;
  Q_INVOKABLE QString moneyTypingText(double cents) const { return kit::moneyTypingText(static_cast<std::int64_t>(cents)); }
  Q_INVOKABLE QString currencySymbol(const QString& code) const { return kit::currencySymbol(code); }
  Q_INVOKABLE double localDayStart(double ms) const;
  // Negative times stand for none. Cells: [{ms, day, inMonth, enabled}].
  Q_INVOKABLE QVariantList monthCells(int year, int month, double minMs, double maxMs) const;
  Q_INVOKABLE double pickerStartDay(double valueMs, double defaultMs, double minMs, double maxMs) const;
  // "December 2026" in the user's locale; the short weekday names from the locale's first day.
  Q_INVOKABLE QString monthTitle(int year, int month) const;
  Q_INVOKABLE QStringList weekdayNames() const;
  Q_INVOKABLE int firstDayOfWeek() const;
  QVariantList currencies() const;
};

}  // namespace tq::kit
