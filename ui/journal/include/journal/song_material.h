#pragma once
// The files the add-song sheet picks: a score (imported as the score library imports it) or a
// backing track (WAV, AIFF, MP3, M4A/AAC, ALAC) copied from the computer into the documents folder
// under a name no other file there has, and deleted again when the sheet is left without creating the song. The
// backing's probe decodes it on a worker and answers on the main thread. Files are reached only
// through the rooted private-files layer.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>

namespace tq::foundation {
class AppFiles;
}

namespace tq::journal {

inline constexpr qint64 MATERIAL_MAX_BYTES = 512LL * 1024 * 1024;
bool isBackingFormat(const QString& ext);
// `wanted` when "<folder><wanted>" is free, else "<stem> (2).<ext>", "<stem> (3).<ext>", ...
QString uniqueFileName(const foundation::AppFiles& files, const QString& folder, const QString& wanted);

inline constexpr const char* BACKING_FOLDER = "opfs://Documents/backing/";
// Removes a backing's file: only a regular file under the backings folder (no link, no folder, no
// path leaving it); true when one was removed.
bool deleteBackingFile(const foundation::AppFiles& files, const QString& path);

class SongMaterial : public QObject {
  Q_OBJECT
 public:
  explicit SongMaterial(foundation::AppFiles* files = nullptr, QObject* parent = nullptr);
  ~SongMaterial() override;

  // The score library's import result: {ok: true, scores: [{kind, title, fileName, filePath}]} or
  // {ok: false, reason ("canceled", "unsupported" with `ext` and `closed`, "copyFailed" perhaps with
  // `message`, "playlist")}.
  Q_INVOKABLE QVariantMap importScore(const QUrl& picked);
  // Copies the audio, then decodes it on a worker; `backingPicked` answers {ok: true, name,
  // fileName, uri} or {ok: false, reason ("unsupported" with `ext`, "error", "undecodable")}. An
  // undecodable copy is deleted before the answer.
  Q_INVOKABLE void pickBacking(const QUrl& picked);
  // Deletes a copied file, ignoring errors.
  Q_INVOKABLE void deleteFile(const QString& path);

 Q_SIGNALS:
  void backingPicked(const QVariantMap& result);

 private:
  foundation::AppFiles& files() const;
  foundation::AppFiles* files_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::journal
