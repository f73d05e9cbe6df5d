#pragma once
// The band's patterns and cells as this build compiled them, handed to the arranger the way the
// program's asset table hands them.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace tq::bandcontent::testing {

inline std::optional<QByteArray> builtAsset(const QString& key) {
  const QString prefix = QStringLiteral("/assets/arranger/");
  if (!key.startsWith(prefix)) return std::nullopt;
  QFile file(QStringLiteral(TQ_BAND_CONTENT_DIR "/") + key.mid(prefix.size()));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace tq::bandcontent::testing
