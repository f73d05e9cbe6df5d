/*
 * Pins down what a user reads when a split goes wrong, by feeding raw codes and messages to the
 * functions that turn them into sentences. One test maps codes to texts, one settles which strings
 * count as bare codes, and one passes complete failure messages through the same wording. The
 * texts are compared exactly, so a change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include "stemsplit/error_texts.h"

namespace tq::stemsplit {
namespace {

TEST(StemErrorText, NamesWhatWentWrongForEachCode) {
  // Prefix shared by the net_ rows, which add the code in parentheses so that the cause can still
  // be told from the text.
  const QString download = QStringLiteral(
      "No separation model came with this installation (stems-model.bin beside the program or in share/tarvello). "
      "The AI model could not be downloaded. Check your internet connection and try again.");
  struct Case {
    const char* code;
    QString text;
  };
  // What follows a code is treated by kind: "net_read 104 more words" keeps the code and its
  // number and drops the rest, while "copy_read 5" gives a sentence without the 5. Two codes may
  // share one text, as inference_failed and crashed do.
  const Case cases[] = {
      {"cancelled", QStringLiteral("cancelled")},
      {"sidecar_missing", QStringLiteral("The stem splitter is missing from this build.")},
      {"out_of_memory", QStringLiteral("Not enough memory to split this song. Try a shorter one.")},
      {"model_missing", QStringLiteral("The AI model could not be loaded. Download it again.")},
      {"bad_rate", QStringLiteral("This audio file could not be read.")},
      {"input_missing", QStringLiteral("This audio file could not be read.")},
      {"too_short", QStringLiteral("This backing is too short to split.")},
      {"write_failed", QStringLiteral("Could not write the stems — the disk may be full.")},
      {"busy", QStringLiteral("A split is already running.")},
      {"copy_read 5", QStringLiteral("The separation model installed with Tarvello could not be read. Install Tarvello again.")},
      {"net_connect 12029", download + QStringLiteral(" (net_connect 12029)")},
      {"net_short", download + QStringLiteral(" (net_short)")},
      {"net_read 104 more words", download + QStringLiteral(" (net_read 104)")},
      {"inference_failed", QStringLiteral("The split failed. Please try again.")},
      {"crashed", QStringLiteral("The split failed. Please try again.")},
  };
  for (const auto& c : cases) EXPECT_EQ(stemErrorText(QString::fromUtf8(c.code)), c.text) << c.code;
}

TEST(StemErrorText, OnlyBareCodesAreTranslated) {
  for (const char* bare : {"inference_failed", "cancelled", "busy"}) EXPECT_TRUE(isBareErrorCode(QString::fromUtf8(bare)));
  // "net_connect 12029" has a text of its own in the table above, yet with its number it doesn't
  // count as bare.
  for (const char* text : {"bad job id", "E_STEMS_BUSY", "net_connect 12029", "", "model download corrupted"})
    EXPECT_FALSE(isBareErrorCode(QString::fromUtf8(text))) << text;
}

// No log tag, path or system wording reaches the user: a full disk is said as such.
TEST(StemErrorText, AFailedSplitTellsTheUserInPlainWords) {
  // A finished sentence has to come through unchanged, because a failure may already have been
  // translated before it gets here.
  const struct {
    const char* message;
    QString text;
  } cases[] = {
      {"[appFiles.web] cannot write /tmp/d/Documents/stems/s1/bass.mp3.tq-tmp-9: No space left on device",
       QStringLiteral("Could not write the stems because the disk is full. Free some space, then split again.")},
      {"[appFiles.web] refused path opfs://Documents/../x", QStringLiteral("The split failed. Please try again.")},
      {"out_of_memory", QStringLiteral("Not enough memory to split this song. Try a shorter one.")},
      {"The AI model could not be loaded. Download it again.", QStringLiteral("The AI model could not be loaded. Download it again.")},
  };
  for (const auto& c : cases) EXPECT_EQ(stemFailureText(QString::fromUtf8(c.message)), c.text) << c.message;
}

}  // namespace
}  // namespace tq::stemsplit
