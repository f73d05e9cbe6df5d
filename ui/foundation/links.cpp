#include "foundation/links.h"

#include <QUrl>

#include "foundation/host_files.h"

namespace tq::foundation {
namespace {
// encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped.
QString encodeComponent(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}
}  // namespace

QString supportMailto(const QString& kind, const QString& diagnosticLine) {
  QString subject = kind == QLatin1String("support") ? QStringLiteral("Tarvello support")
                                                       : QStringLiteral("Tarvello feedback");
  QString body = QStringLiteral("\n\n---\n") + diagnosticLine + QLatin1Char('\n');
  return QStringLiteral("mailto:") + QLatin1String(SUPPORT_EMAIL) + QStringLiteral("?subject=") +
         encodeComponent(subject) + QStringLiteral("&body=") + encodeComponent(body);
}

bool openExternal(HostFileServices* host, const QString& url) {
  if (!host) return false;  // no page of our own to open a browsing context in
  return host->openUrl(url).ok();
}

}  // namespace tq::foundation
