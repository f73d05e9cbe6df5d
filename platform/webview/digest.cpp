/*
 * Computes SHA-256 with Qt's QCryptographicHash, over bytes in memory or a file's content, as raw
 * bytes or hex text.
 */
#include "webview/digest.h"

#include <QCryptographicHash>
#include <QFile>

namespace tq::webview {

QByteArray sha256(QByteArrayView bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

QString sha256Hex(QByteArrayView bytes) { return QString::fromLatin1(sha256(bytes).toHex()); }

Result<QString> sha256HexOfFile(const std::filesystem::path& file) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return fail("cannot read " + file.string());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // False means reading failed before the end, so no digest of partial content gets out.
  if (!hash.addData(&in)) return fail("cannot read " + file.string());
  return QString::fromLatin1(hash.result().toHex());
}

}  // namespace tq::webview
