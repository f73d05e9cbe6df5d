/*
 * Registers the waves types with QML under a single import, which must happen before an engine
 * loads QML that uses it. The two singletons come from factories that run once per engine, while
 * the other creatable types are instantiated by QML itself. The closing moc include is needed
 * because a Q_OBJECT class is defined in this source file.
 */
#include "waves/waves.h"

#include <QtQml>

#include "foundation/strings.h"
#include "waves/demo_peaks.h"
#include "waves/level_meter.h"
#include "waves/peaks_source.h"
#include "waves/timeline_models.h"
#include "waves/wave_items.h"

namespace tq::waves {

namespace {

// The English strings for the QML of these pieces; one per engine, since a test makes many.
class WavesStrings : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString t(const QString& key, const QString& defaultText = QString(),
                        const QVariantMap& values = QVariantMap()) const {
    return foundation::t(key, defaultText, values);
  }
};

}  // namespace

// The static initialiser runs the registrations on the first call only, so repeated calls are
// harmless.
void registerWavesTypes() {
  static const bool once = [] {
    const char* uri = "Tarvello.Waves";
    // The engine takes ownership of the object the factory returns.
    qmlRegisterSingletonType<WavesStrings>(uri, 1, 0, "Strings",
                                           [](QQmlEngine*, QJSEngine*) -> QObject* { return new WavesStrings(); });
    qmlRegisterSingletonType<TimelineGeometry>(uri, 1, 0, "Timeline",
                                               [](QQmlEngine*, QJSEngine*) -> QObject* { return new TimelineGeometry(); });
    qmlRegisterType<InputLevelMeterModel>(uri, 1, 0, "InputLevelMeterModel");
    qmlRegisterType<WavePeaksSource>(uri, 1, 0, "WavePeaksSource");
    qmlRegisterType<DemoPeaksSource>(uri, 1, 0, "DemoPeaks");
    // QML can name this type but gets the message if it tries to create one.
    qmlRegisterUncreatableType<WavePeaks>(uri, 1, 0, "WavePeaks", QStringLiteral("peaks come from a source"));
    qmlRegisterType<WaveShape>(uri, 1, 0, "WaveShape");
    qmlRegisterType<RulerPaint>(uri, 1, 0, "RulerPaint");
    qmlRegisterType<TimelineGestureModel>(uri, 1, 0, "TimelineGestures");
    qmlRegisterType<WaveDividerModel>(uri, 1, 0, "WaveDivider");
    return true;
  }();
  (void)once;
}

}  // namespace tq::waves

#include "waves.moc"
