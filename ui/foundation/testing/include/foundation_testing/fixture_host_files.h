/*
 * Backs the host file interface with real files for tests, without opening any window. Reads,
 * writes and folder grants go to a LocalHostFiles that starts with the given root, while the calls
 * that would reach the desktop answer at once with a fixed result. A test reads the public counter
 * to see how often a reveal was asked for.
 */
#pragma once
// The shell's files inside a test's folder; what would open the file manager is only counted.
#include <filesystem>

#include "foundation/host_files.h"
#include "foundation/local_host_files.h"

namespace tq::foundation::testing {

class FixtureHostFiles final : public HostFileServices {
 public:
  explicit FixtureHostFiles(std::filesystem::path root) : local_({std::move(root)}) {}
  int reveals = 0;
  Status writeFile(const QString& p, const QByteArray& b) override { return local_.writeFile(p, b); }
  Status writeTextFile(const QString& p, const QString& t) override { return local_.writeTextFile(p, t); }
  Result<bool> writeNewFile(const QString& p, const QByteArray& b) override { return local_.writeNewFile(p, b); }
  Result<QString> readTextFile(const QString& p) override { return local_.readTextFile(p); }
  Result<TextStream> openTextFile(const QString& p) override { return local_.openTextFile(p); }
  Status makeFolder(const QString& p) override { return local_.makeFolder(p); }
  Result<bool> exists(const QString& p) override { return local_.exists(p); }
  // Answers as a cancelled dialog, and does so before openDialog returns, so a caller's state must
  // be ready before the call.
  void openDialog(const DialogOptions&, std::function<void(std::optional<QStringList>)> done) override { done(std::nullopt); }
  Status revealItemInDir(const QString&) override {
    ++reveals;
    return {};
  }
  Status openUrl(const QString&) override { return {}; }
  std::optional<QString> resolveDirectory(SystemFolder) override { return std::nullopt; }
  void grantFolder(const QString& p) override { local_.grantFolder(p); }

 private:
  LocalHostFiles local_;
};

}  // namespace tq::foundation::testing
