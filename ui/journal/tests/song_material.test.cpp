/*
 * Runs score import, backing import and backing deletion against real files. Sources are written
 * into one temporary directory, as if a user had picked them there, and the app's storage lies in
 * another, so a test can tell a copy from its source. Importing a score returns its answer
 * directly, while a backing is answered later through the backingPicked signal, which the
 * fixture's pickBacking waits for. The deletion test calls deleteBackingFile and then looks at the
 * disk on both sides.
 */
#include "journal/song_material.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <cmath>
#include <filesystem>

#include "foundation/app_files.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "webview/private_files.h"

namespace tq::journal {
namespace {

// A second of a 440 Hz sine as 16-bit mono WAV.
QByteArray sineWav() {
  const int rate = 8000, frames = rate;
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  // WAV fields are little-endian, and QDataStream writes big-endian unless told otherwise.
  s.setByteOrder(QDataStream::LittleEndian);
  // Raw writes keep the tags at their bare letters; streaming a char pointer with << would put a
  // length in front and break the header.
  s.writeRawData("RIFF", 4);
  // The RIFF size counts what follows this field: 4 bytes of WAVE, 24 of format chunk, 8 of data
  // header, then the samples, here 36 + 16000 = 16036.
  s << quint32(36 + frames * 2);
  s.writeRawData("WAVEfmt ", 8);
  // The format chunk in order: its size, PCM, one channel, sample rate, bytes per second, bytes
  // per frame and bits per sample. With one 16-bit channel a frame takes 2 bytes, hence rate * 2.
  s << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
  s.writeRawData("data", 4);
  s << quint32(frames * 2);
  // An amplitude of 8000 stays well inside the 16-bit range, so no sample wraps.
  for (int i = 0; i < frames; ++i) s << qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * i / rate)));
  return out;
}

class Material : public ::testing::Test {
 protected:
  Material() { test_support::qtApp(); }
  // Writing an existing name replaces its content, which lets a test pick a second, different
  // Etude.pdf. The file closes when the method returns, so the bytes are on disk before the URL is
  // used.
  QUrl outside(const QString& name, const QByteArray& bytes) {
    const QString path = QString::fromStdString((picked.path() / name.toStdString()).string());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return QUrl::fromLocalFile(path);
  }
  // Turns the signal into a return value. It keeps the event loop running until the answer arrives
  // or ten seconds pass; on a timeout the check fails and the map comes back empty.
  QVariantMap pickBacking(const QUrl& url) {
    QVariantMap answer;
    bool answered = false;
    // Connected before the call, so an answer given during pickBacking itself is not missed.
    auto c = QObject::connect(&material, &SongMaterial::backingPicked, [&](const QVariantMap& r) {
      answer = r;
      answered = true;
    });
    material.pickBacking(url);
    QElapsedTimer waited;
    waited.start();
    while (!answered && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The handler refers to locals of this method, so it must be gone before they are.
    QObject::disconnect(c);
    EXPECT_TRUE(answered);
    return answer;
  }
  // Declaration order matters: the file system needs the root path, files points to the file
  // system, and material points to files. They are destroyed in the opposite order.
  test_support::TempDir root{"tq-material"}, picked{"tq-material-picked"};
  webview::PrivateFileSystem fs{root.path()};
  foundation::AppFiles files{&fs};
  SongMaterial material{&files};
};

// Scores are imported as the score library imports them ("scores/<ms>_<safe name>").
TEST_F(Material, ScoresAreCopiedUnderFreeNamesAndRefusedByKind) {
  const QUrl pdf = outside("Etude.pdf", "%PDF-1.4 tiny");
  const QVariantMap first = material.importScore(pdf);
  ASSERT_TRUE(first.value("ok").toBool());
  const QVariantMap score = first.value("scores").toList().at(0).toMap();
  EXPECT_EQ(score.value("kind").toString(), "pdf");
  EXPECT_EQ(score.value("title").toString(), "Etude");
  const QString path = score.value("filePath").toString();
  EXPECT_TRUE(path.startsWith("opfs://Documents/scores/") && path.endsWith("_Etude.pdf")) << path.toStdString();
  EXPECT_EQ(score.value("fileName").toString(), "Etude.pdf");
  EXPECT_EQ(files.readAsBytes(path).value(), "%PDF-1.4 tiny");
  // The same file name with other bytes: both copies must remain readable under paths of their
  // own.
  const QVariantMap again = material.importScore(outside("Etude.pdf", "%PDF-1.4 second"));
  const QString secondPath = again.value("scores").toList().at(0).toMap().value("filePath").toString();
  EXPECT_NE(secondPath, path) << "a second copy never overwrites the first";
  EXPECT_EQ(files.readAsBytes(path).value(), "%PDF-1.4 tiny");
  EXPECT_EQ(files.readAsBytes(secondPath).value(), "%PDF-1.4 second");
  EXPECT_EQ(material.importScore(outside("tab.gp5", "x")).value("scores").toList().at(0).toMap().value("kind").toString(), "guitarpro");

  // Both files are refused with the same reason, and only the closed flag sets the .sib file
  // apart.
  struct Case {
    const char* name;
    const char* reason;
    bool closed;
  } cases[] = {{"Quartet.sib", "unsupported", true}, {"notes.txt", "unsupported", false}};
  for (const auto& c : cases) {
    const QVariantMap r = material.importScore(outside(c.name, "x"));
    EXPECT_FALSE(r.value("ok").toBool());
    EXPECT_EQ(r.value("reason").toString(), c.reason) << c.name;
    EXPECT_EQ(r.value("closed").toBool(), c.closed) << c.name;
  }
  // The extension is an accepted one, so the import gets past the check of the kind and fails at
  // copying the absent file. An empty URL, by contrast, means that nothing was picked.
  EXPECT_EQ(material.importScore(QUrl::fromLocalFile("/nonexistent/tab.gp5")).value("reason").toString(), "copyFailed");
  EXPECT_EQ(material.importScore(QUrl()).value("reason").toString(), "canceled");

  material.deleteFile(score.value("filePath").toString());
  EXPECT_FALSE(files.getInfo(score.value("filePath").toString()).exists);
}

TEST_F(Material, ABackingIsKeptOnlyWhenItDecodes) {
  const QVariantMap ok = pickBacking(outside("Band.wav", sineWav()));
  ASSERT_TRUE(ok.value("ok").toBool()) << ok.value("reason").toString().toStdString();
  EXPECT_EQ(ok.value("name").toString(), "Band");
  EXPECT_TRUE(files.getInfo(ok.value("uri").toString()).exists);

  // The .mp3 name is accepted but its content is no audio, so the refusal comes from decoding,
  // after a copy was made. Song.ogg below is turned down as unsupported instead.
  const QVariantMap broken = pickBacking(outside("Noise.mp3", QByteArray(4096, '\x5a')));
  EXPECT_EQ(broken.value("reason").toString(), "undecodable");
  EXPECT_FALSE(files.getInfo("opfs://Documents/backing/Noise.mp3").exists) << "the unusable copy is deleted";
  EXPECT_EQ(pickBacking(outside("Song.ogg", "OggS")).value("reason").toString(), "unsupported");
}

// A backing row names its file; deleting it removes that file only when it is a plain file under
// the backings folder, never a folder, a link or anything elsewhere.
TEST_F(Material, DeletingABackingRemovesOnlyAPlainFileUnderTheBackingsFolder) {
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/backing/Band.mp3", "ID3").ok());
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/scores/Etude.pdf", "%PDF").ok());
  // Writing inner.wav also creates the folder "kept", which the table below then tries to delete
  // by name.
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/backing/kept/inner.wav", "RIFF").ok());
  const std::filesystem::path outsideFile = picked.path() / "precious.wav";
  QFile f(QString::fromStdString(outsideFile.string()));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("RIFF");
  f.close();
  // The link itself lies in the backings folder while its target lies outside the app's storage.
  // The writes above have already created the folder it needs.
  std::filesystem::create_symlink(outsideFile, root.path() / "Documents" / "backing" / "link.wav");
  // The rows share one set of files. The path with ".." begins with the backings folder yet leads
  // to the score, so comparing the start of the text would not be enough to refuse it.
  struct Case {
    const char* path;
    bool removed;
  } cases[] = {{"opfs://Documents/scores/Etude.pdf", false},       {"opfs://Documents/backing/kept", false},
               {"opfs://Documents/backing/link.wav", false},       {"opfs://Documents/backing/../scores/Etude.pdf", false},
               {"opfs://Documents/backing/", false},               {"/etc/hostname", false},
               {"opfs://Documents/backing/missing.mp3", false},    {"opfs://Documents/backing/Band.mp3", true}};
  for (const Case& c : cases) EXPECT_EQ(deleteBackingFile(files, c.path), c.removed) << c.path;
  // The return values alone do not prove that nothing else was touched, so the score, the nested
  // file, the link and its target are each looked up afterwards.
  EXPECT_FALSE(files.getInfo("opfs://Documents/backing/Band.mp3").exists);
  EXPECT_TRUE(files.getInfo("opfs://Documents/scores/Etude.pdf").exists);
  EXPECT_TRUE(files.getInfo("opfs://Documents/backing/kept/inner.wav").exists);
  EXPECT_TRUE(std::filesystem::exists(outsideFile));
  EXPECT_TRUE(std::filesystem::is_symlink(root.path() / "Documents" / "backing" / "link.wav"));
}

}  // namespace
}  // namespace tq::journal
