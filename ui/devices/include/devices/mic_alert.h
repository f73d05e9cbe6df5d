#pragma once
// The microphone alert every recording screen and the tuner show when capture fails. When the
// failure blames the permission and the desktop has a sound settings program, the alert offers
// "Open Settings", which starts it; when it cannot be started the text is shown again alone.
// Main thread.

#include <QList>
#include <QString>
#include <functional>

namespace tq::devices {

struct MicAlertButton {
  QString text;
  QString style;  // "cancel" or empty
  std::function<void()> onPress;
};

struct MicAlert {
  QString title;
  QString message;
  QList<MicAlertButton> buttons;  // none: the alert's own "OK"
};

using ShowAlert = std::function<void(const MicAlert&)>;
using Translate = std::function<QString(const QString& key, const QString& fallback)>;

struct MicAlertPlatform {
  std::function<bool()> soundSettingsExist;
  std::function<bool()> openSoundSettings;  // answers whether it started
};
MicAlertPlatform desktopMicAlertPlatform();

void alertMicDenied(const QString& text, bool blamesPermission, const Translate& translate, const ShowAlert& show,
                    const MicAlertPlatform& platform = desktopMicAlertPlatform());

}  // namespace tq::devices
