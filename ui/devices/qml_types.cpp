#include "devices/qml_types.h"

#include <QtQml>

#include "foundation/strings.h"

namespace tq::devices {

namespace {

// The English strings for the QML of these screens; one per engine, since a test makes many.
class StringsLookup : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString t(const QString& key, const QString& defaultText = QString(),
                        const QVariantMap& values = QVariantMap()) const {
    return foundation::t(key, defaultText, values);
  }
};

}  // namespace

void registerDevicesTypes() {
  static const bool once = [] {
    qmlRegisterSingletonType<StringsLookup>("Tarvello.Devices", 1, 0, "Strings",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new StringsLookup(); });
    return true;
  }();
  (void)once;
}

}  // namespace tq::devices

#include "qml_types.moc"
