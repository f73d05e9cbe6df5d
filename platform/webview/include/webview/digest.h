#pragma once
// SHA-256, as crypto.subtle.digest("SHA-256", ...) gives it. Thread-safe, any thread.

#include <QByteArray>
#include <QString>
#include <filesystem>

#include "base/result.h"

namespace tq::webview {

QByteArray sha256(QByteArrayView bytes);           // 32 raw bytes
QString sha256Hex(QByteArrayView bytes);           // 64 lower-case hex digits
// Reads the file in pieces, so an 84 MB model costs no more memory than one piece.
Result<QString> sha256HexOfFile(const std::filesystem::path& file);

}  // namespace tq::webview
