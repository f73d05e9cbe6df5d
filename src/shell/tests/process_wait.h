#pragma once
// Waits on whole processes. Only a hang ends a wait: a loaded machine can take tens of seconds to
// start the program, and a test must not fail for that.
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

namespace tq::shell::testing {

constexpr int kHangLimitMs = 180000;

// Reads what `p` prints into `out` until it holds `needle`; false when it never came or `p` ended.
inline bool readUntil(QProcess& p, QByteArray& out, const QByteArray& needle) {
  QElapsedTimer t;
  t.start();
  while (!out.contains(needle) && t.elapsed() < kHangLimitMs && p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(200);
    out += p.readAllStandardOutput();
  }
  out += p.readAllStandardOutput();
  return out.contains(needle);
}

}  // namespace tq::shell::testing
