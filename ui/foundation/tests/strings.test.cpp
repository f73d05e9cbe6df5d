/*
 * Checks the text table and the helpers that use it. The function t looks a key up, picks a plural
 * form from count and fills the placeholders, and en gives the raw table, so that whole-table
 * rules can be tested beside single texts. The link tests build support mail addresses and open
 * links through a fake host that records what it is asked to open.
 */
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "foundation/host_files.h"
#include "foundation/links.h"

using namespace tq::foundation;

TEST(Strings, LookupPluralsAndDefaults) {
  // A text in the table wins over the caller's default, as "Tempo %" does over "Practice tempo". A
  // key the table lacks gives the default, and with an empty default the key itself. Only the
  // count 1 takes the singular form here; 0, 1.5 and 12 take the other. Keys are flat strings, so
  // "metronome.sub8.3" with its two dots is one key and not a path.
  const struct {
    const char* key;
    const char* defaultText;
    QVariantMap values;
    const char* shown;
  } cases[] = {
      {"bulk.selectedN", "", {{"count", 1}}, "1 selected"},
      {"bulk.selectedN", "", {{"count", 3}}, "3 selected"},
      {"bulk.selectedN", "", {{"count", 0}}, "0 selected"},
      {"bulk.someMissing", "", {{"count", 1}}, "1 file was skipped — it is no longer on this device."},
      {"bulk.someMissing", "", {{"count", 4}}, "4 files were skipped — they are no longer on this device."},
      {"scores.pdfPages", "", {{"count", 2}}, "2 pages"},
      {"scores.pdfPages", "", {{"count", 1}}, "1 page"},
      {"journal.streak", "", {{"count", 1}}, "1 day streak"},
      {"journal.streak", "", {{"count", 12}}, "12 day streak"},
      {"journal.streak", "", {{"count", 1.5}}, "1.5 day streak"},
      {"metronome.tempoPct", "Practice tempo", {}, "Tempo %"},
      {"settings.midiAll", "All inputs", {}, "All"},
      {"home.title", "", {}, "Tarvello"},
      {"settings.recCountIn", "Count-in", {}, "Recording count-in (2s)"},
      {"studio.nothingHere", "Nothing here", {}, "Nothing here"},
      {"studio.nothingHere", "", {}, "studio.nothingHere"},
      {"studio.daw.importUnsupported", "",  {}, "That audio format isn’t supported here. Use WAV, AIFF, MP3, M4A/AAC or ALAC — not OGG, Opus or FLAC."},
      {"settings.backupLast", "", {{"when", "5 Mar"}}, "Last backup: 5 Mar"},
      {"metronome.sub8.3", "", {}, "16th triplet"},
      {"metronome.sub2.4", "", {}, "Eighths"},
      {"sections.trainerStep", "", {{"from", 80}, {"target", 120}, {"step", 5}, {"bars", 4}},
       "Trainer 80 → 120, +5 every 4 bars"},
      {"sections.swingPct", "", {{"pct", 62}}, "Swing 62%"},
      {"tuner.title", "", {}, "Tuner"},
      {"plan.deleteConfirm", "", {{"name", "Warm-up"}}, "Delete \"Warm-up\"?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t(c.key, QString::fromUtf8(c.defaultText), c.values), QString::fromUtf8(c.shown)) << c.key;
}

TEST(Strings, PlaceholdersAreFilledAsTheyAre) {
  // The values look like markup, a placeholder and a regular expression's replacement pattern. All
  // must come out literally: "{{notes}}" arrives as the value of sessions and stays, although
  // notes has a value too, so filled text is not scanned again.
  QVariantMap values{{"date", "<b>5 Mar</b>"}, {"songs", "3 songs"}, {"sessions", "{{notes}}"}, {"notes", "$&"}};
  QString body = t("settings.backupRestoreConfirmBody", "", values);
  EXPECT_TRUE(body.startsWith("This backup is from <b>5 Mar</b> and holds 3 songs, {{notes}} and $&."
                              "\n\nEverything in it is written back"))
      << body.toStdString();
  // The key is not in the table, so the default serves as the template. Spaces inside the braces
  // are allowed, and a placeholder without a value stays visible.
  EXPECT_EQ(t("x.y", "{{ a }} and {{missing}}", {{"a", "A"}}), "A and {{missing}}");
  // Compares addresses: repeated setup hands back the same object.
  EXPECT_EQ(&setupI18n(), &setupI18n());
}

TEST(Strings, ExactResourceTexts) {
  EXPECT_EQ(en().at("settings.backupTooNew"),
            "This backup was made by a newer version of Tarvello. Update the app first, then restore.");
  EXPECT_EQ(en().at("settings.backupInvalid"), "That file isn't a Tarvello backup.");
  EXPECT_EQ(en().at("session.endConfirm"), "End and Save");
  EXPECT_EQ(en().at("scores.addToProject"), QString::fromUtf8("Add to project…"));
  // The table has no plain entry for this key, so its page counts can only come from the suffixed
  // plural forms.
  EXPECT_FALSE(en().count("scores.pdfPages"));
  for (const auto& [key, text] : en()) {
    EXPECT_FALSE(text.isEmpty()) << key.toStdString();
    // Each key needs at least one dot, a section before a name. More than one is allowed.
    EXPECT_EQ(key.count('.') >= 1, true) << key.toStdString();
  }
}

namespace {
// A host that touches no disk and opens nothing. Links asked for are kept in opened, in order, and
// the file calls answer with fixed results.
class Opener final : public HostFileServices {
 public:
  QStringList opened;
  tq::Status writeFile(const QString&, const QByteArray&) override { return {}; }
  tq::Status writeTextFile(const QString&, const QString&) override { return {}; }
  tq::Result<bool> writeNewFile(const QString&, const QByteArray&) override { return true; }
  tq::Result<QString> readTextFile(const QString&) override { return QString(); }
  tq::Status makeFolder(const QString&) override { return {}; }
  tq::Result<bool> exists(const QString&) override { return false; }
  // Answers within the call and with no paths, as if the user had closed the dialog.
  void openDialog(const DialogOptions&, std::function<void(std::optional<QStringList>)> done) override { done({}); }
  tq::Status revealItemInDir(const QString&) override { return {}; }
  tq::Status openUrl(const QString& url) override {
    // Stands for a host that refuses a scheme, and returns before recording, so opened holds
    // accepted links only.
    if (url.startsWith("ms-settings:")) return tq::fail("scheme not permitted");
    opened << url;
    return {};
  }
  std::optional<QString> resolveDirectory(SystemFolder) override { return std::nullopt; }
  void grantFolder(const QString&) override {}
};
}  // namespace

TEST(Links, SupportMailAndOpening) {
  // Text outside ASCII is percent-encoded byte by byte in UTF-8, so the dash becomes %E2%80%94.
  // Spaces become %20 and line breaks %0A, while the parentheses and exclamation mark in the next
  // case stay as they are.
  EXPECT_EQ(supportMailto("support", QString::fromUtf8("Tarvello 1.3.22 — Web · built 06 Oct 2026, 21:37")),
            "mailto:support@tarvello.app?subject=Tarvello%20support&body=%0A%0A---%0ATarvello%201.3.22%20%E2%80%94%20"
            "Web%20%C2%B7%20built%2006%20Oct%202026%2C%2021%3A37%0A");
  EXPECT_EQ(supportMailto("feedback", "x (y)!"),
            "mailto:support@tarvello.app?subject=Tarvello%20feedback&body=%0A%0A---%0Ax%20(y)!%0A");
  Opener opener;
  EXPECT_TRUE(openExternal(&opener, GUIDE_URL));
  EXPECT_EQ(opener.opened, QStringList{GUIDE_URL});
  // A refusal by the host and a null host both come back as false, so a caller needs no check of
  // its own before the call.
  EXPECT_FALSE(openExternal(&opener, "ms-settings:sound"));
  EXPECT_FALSE(openExternal(nullptr, GUIDE_URL));
}

// A text that counts things in the plural ("{{count}} days") reads wrong for one ("1 days")
// unless the table holds its singular form.
TEST(Strings, EveryCountedPluralHasItsSingular) {
  // Matches a count followed by a lowercase word ending in s, with an optional "other" between.
  // "{{count}} days" matches; "{{count}} day streak" does not, as it reads the same for one.
  static const QRegularExpression counted(QStringLiteral("\\{\\{count\\}\\} (other )?[a-z]+s\\b"));
  for (const auto& [key, text] : en()) {
    // These entries are plural forms themselves and need no further singular.
    if (key.endsWith(QLatin1String("_one")) || key.endsWith(QLatin1String("_other"))) continue;
    if (!counted.match(text).hasMatch()) continue;
    EXPECT_TRUE(en().count(key + QStringLiteral("_one"))) << key.toStdString() << ": " << text.toStdString();
  }
  // The singular from the table wins even though the caller's default is a plural text.
  EXPECT_EQ(t("journal.stripDays", "{{count}} days this week", {{"count", 1}}), "1 day this week");
  EXPECT_EQ(t("journal.progressFromSections", "", {{"count", 1}}), "Average of 1 section — set it on the section below");
  EXPECT_EQ(t("settings.countNotes", "", {{"count", 1}}), "1 diary entry");
  EXPECT_EQ(t("settings.countNotes", "", {{"count", 2}}), "2 diary entries");
}
