#pragma once
// Page-local object URLs ("blob:tarvello/<uuid>"): a registry of byte blobs with their MIME type that
// lives until revoked or until the process ends. Thread-safe.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tq::webview {

struct Blob {
  QByteArray bytes;
  QString mimeType;
};

inline constexpr const char* kObjectUrlPrefix = "blob:tarvello/";

QString createObjectUrl(QByteArray bytes, QString mimeType);
// The blob, or nothing for an unknown or revoked URL.
std::optional<Blob> resolveObjectUrl(const QString& url);
// Revoking an unknown URL does nothing.
void revokeObjectUrl(const QString& url);
bool isObjectUrl(const QString& url);

}  // namespace tq::webview
