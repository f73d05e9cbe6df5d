/*
 * Builds the alert for a failed capture and hands it to the caller's show function. A failure not
 * blamed on the permission shows the given text; otherwise a translated permission message
 * replaces it, with an "Open Settings" button when a settings program is found.
 */
#include "devices/mic_alert.h"

#include <cstdlib>

#include "base/settings_program.h"

namespace tq::devices {

MicAlertPlatform desktopMicAlertPlatform() {
  MicAlertPlatform p;
  p.soundSettingsExist = [] { return !findSettingsProgram(soundSettingsPrograms(), std::getenv("PATH")).empty(); };
  p.openSoundSettings = [] { return startSettingsProgram(soundSettingsPrograms(), "No sound settings program found").ok(); };
  return p;
}

void alertMicDenied(const QString& text, bool blamesPermission, const Translate& translate, const ShowAlert& show,
                    const MicAlertPlatform& platform) {
  auto tr = [&](const char* key, const char* fallback) {
    // Without a translate function the English fallback is used; it is read as UTF-8 because one
    // text has a curly apostrophe.
    return translate ? translate(QString::fromLatin1(key), QString::fromUtf8(fallback)) : QString::fromUtf8(fallback);
  };
  const QString title = QStringLiteral("Tarvello");
  if (!blamesPermission) return show({title, text, {}});
  // The desktop's own privacy and sound settings stand in for the other system's settings page.
  const QString message =
      tr("rec.micDeniedDesktop", "Allow microphone access in this site’s permissions and in your system privacy settings, then try again.");
  if (!platform.soundSettingsExist || !platform.soundSettingsExist()) return show({title, message, {}});
  MicAlert alert{title, message, {}};
  alert.buttons.push_back({tr("common.cancel", "Cancel"), QStringLiteral("cancel"), {}});
  // Copied, because platform may be a temporary default argument that is gone when the button is
  // pressed.
  auto open = platform.openSoundSettings;
  alert.buttons.push_back({tr("reminder.openSettings", "Open Settings"), QString(), [open, show, title, message] {
                             if (!open || !open()) show({title, message, {}});
                           }});
  show(alert);
}

}  // namespace tq::devices
