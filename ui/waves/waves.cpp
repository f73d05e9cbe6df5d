#include "waves/waves.h"

#include <QtQml>

#include "foundation/strings.h"
#include "waves/level_meter.h"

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

void registerWavesTypes() {
  static const bool once = [] {
    const char* uri = "Tarvello.Waves";
    qmlRegisterSingletonType<WavesStrings>(uri, 1, 0, "Strings",
                                           [](QQmlEngine*, QJSEngine*) -> QObject* { return new WavesStrings(); });
    qmlRegisterType<InputLevelMeterModel>(uri, 1, 0, "InputLevelMeterModel");
    return true;
  }();
  (void)once;
}

}  // namespace tq::waves

#include "waves.moc"
