#pragma once
// The program's links and the one way to open a link outside the program.

#include <QString>

namespace tq::foundation {

class HostFileServices;

inline constexpr const char* GUIDE_URL = "https://tarvello.app/guide";
inline constexpr const char* SUPPORT_EMAIL = "support@tarvello.app";
inline constexpr const char* PRIVACY_URL = "https://tarvello.app/privacy";
inline constexpr const char* TERMS_URL = "https://tarvello.app/terms";

// kind "support" asks for support, any other kind gives feedback; the body ends with the build's
// diagnostic line.
QString supportMailto(const QString& kind, const QString& diagnosticLine);

// Through the shell's opener (http, https, mailto, tel); false without the shell or when refused.
bool openExternal(HostFileServices* host, const QString& url);

}  // namespace tq::foundation
