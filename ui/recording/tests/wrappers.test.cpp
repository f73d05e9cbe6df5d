// The recording wrappers and the start-failure module: safe answers without a recorder, the tracked
// start keeping the engine's reason, and the texts for each reason.
#include "recorder_rig.h"

#include "recording/start_failure.h"
#include "recording/wrappers.h"

using namespace tq;
using namespace tq::recording;
using namespace tq::recording::testing;

namespace {

// Sets the recorder the free functions use and clears it at the end of the scope, so no later test
// reaches a destroyed one. Declare it after the rig: locals are destroyed in reverse order, so the
// pointer is cleared while the recorder still exists.
struct WrappedRecorder {
  explicit WrappedRecorder(Recorder* r) { setWrappedRecorder(r); }
  ~WrappedRecorder() { setWrappedRecorder(nullptr); }
};

// The wrapper's answer; with a rig, once its recorder has handed the take back.
std::optional<RecordingResult> wrappedStop(RecorderRig* rig = nullptr) {
  // The outer optional says whether an answer came, the inner one whether it held a take. Without
  // a rig nothing runs the main loop, so the answer must come during the call.
  std::optional<std::optional<RecordingResult>> answer;
  nativeStopRecording([&](std::optional<RecordingResult> r) { answer = std::move(r); });
  if (rig) {
    EXPECT_TRUE(rig->runMainUntil([&] { return answer.has_value(); }));
  }
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(std::nullopt);
}

// No main loop runs here either: the start has to answer before the call returns, whether it
// succeeds or is refused.
bool trackedStart(const std::string& path) {
  std::optional<bool> answer;
  nativeStartRecordingTracked(path, {}, [&](bool ok) { answer = ok; });
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(false);
}

}  // namespace

TEST(RecordingWrappers, AnswerSafelyWithoutARecorder) {
  WrappedRecorder none(nullptr);
  // Seeded with another reason, so that "unknown" below proves the failed start replaced it.
  setLastStartFailure("busy");
  EXPECT_FALSE(trackedStart("recordings/t.wav"));
  EXPECT_EQ(lastStartFailure(), "unknown");
  EXPECT_FALSE(wrappedStop().has_value());
  EXPECT_FALSE(nativeIsRecording());
  EXPECT_EQ(nativeMicPermissionStatus(), "unknown");
  EXPECT_EQ(nativeLastRecordFailure()["reason"], "unknown");
  EXPECT_EQ(nativeReportedLatencyMs(), 0);
  EXPECT_EQ(nativeTimingDiagnostics(), Json::object());
}

TEST(RecordingWrappers, TheTrackedStartKeepsTheEnginesReasonUntilAStartSucceeds) {
  RecorderRig rig("wrap-tracked");
  WrappedRecorder wrapped(rig.recorder.get());
  // The part before the colon comes back as the diagnostic's name, and the reason becomes
  // "denied".
  rig.openError = "NotAllowedError: Permission denied";
  EXPECT_FALSE(trackedStart("recordings/t.wav"));
  EXPECT_EQ(lastStartFailure(), "denied");
  EXPECT_TRUE(blamesPermission(lastStartFailure()));
  EXPECT_EQ(lastStartFailureDiag()["name"], "NotAllowedError");
  rig.openError.clear();
  EXPECT_TRUE(trackedStart("recordings/t.wav"));
  EXPECT_EQ(lastStartFailure(), "none");
  EXPECT_TRUE(nativeIsRecording());
  // A start during a running take is refused without disturbing it: the stop below still hands
  // back an uninterrupted take.
  EXPECT_FALSE(trackedStart("recordings/u.wav"));
  EXPECT_EQ(lastStartFailure(), "busy");
  auto result = wrappedStop(&rig);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->interrupted);
  clearLastStartFailure();
  // Clearing leads to "unknown", not to the "none" that a successful start leaves.
  EXPECT_EQ(lastStartFailure(), "unknown");
  EXPECT_EQ(lastStartFailureDiag(), Json::object());
}

TEST(StartFailure, TextsFollowTheReason) {
  struct Case {
    const char* reason;
    bool mac;
    const char* key;
  } cases[] = {{"denied", false, "rec.micDeniedWindows"},   {"denied", true, "studio.micDeniedMac"},
               {"undetermined", false, "scores.recMicNoAnswer"}, {"no-input", false, "scores.recNoInput"},
               {"busy", false, "studio.recBusy"},             {"no-path", false, "studio.recNoStorage"},
               {"engine", false, "studio.recEngineFailed"},   {"none", false, "studio.recEngineFailed"},
               {"verify-fail", false, "studio.recEngineFailed"}, {"cancelled", false, "studio.recEngineFailed"}};
  // The platform flag picks between the two "denied" texts. Reasons without words of their own,
  // such as "cancelled", share the engine text.
  for (const auto& c : cases) EXPECT_EQ(recStartFailureKey(c.reason, c.mac).key, c.key) << c.reason;
  EXPECT_EQ(asRecordStartFailure("the engine's own words"), "unknown");
  setLastStartFailure("the engine's own words");
  // With an empty translator the built-in English text is used.
  EXPECT_EQ(recStartFailureText(lastStartFailure(), {}),
            "The recording engine could not start. Nothing was recorded — please try again.");
  // A translator's return value is used as it is, here the key with a mark added.
  EXPECT_EQ(recStartFailureText("busy", [](const QString& key, const QString&) { return key + "!"; }), "studio.recBusy!");
  EXPECT_FALSE(blamesPermission("undetermined"));
}
