/*
 * Maps each route name to the QML page that shows it and to a further text id.
 * Navigator::screenUrlOf comes here through screenFor, while titles, orientation and header
 * settings come from ROUTES, so a new screen needs a row in both tables under the same name. A
 * name found only here is refused by parseOpenRoute, and one found only there gets an empty URL.
 */
#include "ui_app/screens.h"

namespace tq::ui_app {

// Look rows up by the first column and do not infer them from the path: Projects opens a page
// under Recording, while Recording opens one under Studio. Names are unique, so the order of the
// rows does not affect a lookup.
const QList<ScreenEntry>& SCREENS() {
  // Filled on the first call and constant from then on, which keeps the addresses of its entries
  // valid for screenFor.
  static const QList<ScreenEntry> screens{
      {"Home", "qrc:/tq/Tarvello/Home/qml/MainScreen.qml", "view:home"},
      {"Tuner", "qrc:/tq/Tarvello/Tuner/qml/TunerScreen.qml", "screen:tuner"},
      {"Piano", "qrc:/tq/Tarvello/Piano/qml/PianoScreen.qml", "screen:piano"},
      {"Projects", "qrc:/tq/Tarvello/Recording/qml/ProjectsScreen.qml", "screen:projects"},
      {"Recording", "qrc:/tq/Tarvello/Studio/qml/StudioScreen.qml", "screen:recording"},
      {"Settings", "qrc:/tq/Tarvello/SettingsScreen/qml/SettingsScreen.qml", "screen:settings"},
      {"GrooveEditor", "qrc:/tq/Tarvello/Metronome/qml/GrooveEditorScreen.qml", "view:groove-editor"},
      {"Journal", "qrc:/tq/Tarvello/Journal/qml/JournalScreen.qml", "screen:journal"},
      {"Stats", "qrc:/tq/Tarvello/Journal/qml/StatsScreen.qml", "screen:stats"},
      {"SessionDetail", "qrc:/tq/Tarvello/Journal/qml/SessionDetailScreen.qml", "screen:session-detail"},
      {"PieceDetail", "qrc:/tq/Tarvello/Journal/qml/PieceDetailScreen.qml", "screen:piece-detail"},
      {"SectionDetail", "qrc:/tq/Tarvello/Journal/qml/SectionDetailScreen.qml", "screen:section-detail"},
      {"SessionPlan", "qrc:/tq/Tarvello/Journal/qml/SessionPlanScreen.qml", "screen:session-plan"},
      {"ClickSample", "qrc:/tq/Tarvello/Metronome/qml/ClickSampleScreen.qml", "view:click-sample"},
      {"Chart", "qrc:/tq/Tarvello/ChartView/qml/ChartScreen.qml", "screen:chart"},
      {"Scores", "qrc:/tq/Tarvello/Scores/qml/ScoresScreen.qml", "screen:scores"},
      {"Score", "qrc:/tq/Tarvello/Scores/qml/ScoreViewerScreen.qml", "screen:score"},
      {"TeacherCalendar", "qrc:/tq/Tarvello/Teaching/qml/TeacherCalendarScreen.qml", "screen:teacher-calendar"},
      {"LessonDiary", "qrc:/tq/Tarvello/Teaching/qml/LessonDiaryScreen.qml", "screen:lesson-diary"},
      {"TeacherFields", "qrc:/tq/Tarvello/Teaching/qml/CustomFieldsScreen.qml", "screen:teacher-fields"},
      {"TeacherRegister", "qrc:/tq/Tarvello/Teaching/qml/TeacherRegisterScreen.qml", "screen:teacher-register"},
      {"TeacherTerms", "qrc:/tq/Tarvello/Teaching/qml/TeacherTermsScreen.qml", "screen:teacher-terms"},
      {"TeacherClosures", "qrc:/tq/Tarvello/Teaching/qml/TeacherClosuresScreen.qml", "screen:teacher-closures"},
      {"Billing", "qrc:/tq/Tarvello/Teaching/qml/BillingScreen.qml", "screen:billing"},
      {"TeacherSetupWizard", "qrc:/tq/Tarvello/Teaching/qml/TeacherSetupWizardScreen.qml", "screen:teacher-setup-wizard"},
      {"TeacherStudent", "qrc:/tq/Tarvello/Teaching/qml/TeacherStudentScreen.qml", "screen:teacher-student"},
      {"TeacherDashboard", "qrc:/tq/Tarvello/Teaching/qml/TeacherDashboardScreen.qml", "screen:teacher-dashboard"},
      {"TeacherProfile", "qrc:/tq/Tarvello/Teaching/qml/TeacherProfileScreen.qml", "screen:teacher-profile"},
      {"TeacherExport", "qrc:/tq/Tarvello/Teaching/qml/TeacherExportScreen.qml", "screen:teacher-export"},
      {"TeacherPrivacy", "qrc:/tq/Tarvello/Teaching/qml/TeacherPrivacyScreen.qml", "screen:teacher-privacy"},
      {"TeacherReminders", "qrc:/tq/Tarvello/Teaching/qml/TeacherRemindersScreen.qml", "screen:teacher-reminders"},
      {"TeachingStats", "qrc:/tq/Tarvello/Teaching/qml/TeachingStatsScreen.qml", "screen:teaching-stats"},
  };
  return screens;
}

// The result points into the static table, so callers must not delete it. An unknown route gives
// null, which screenUrlOf turns into an empty string.
const ScreenEntry* screenFor(const QString& route) {
  // The loop variable has to be a reference; with a copy, the returned address would belong to a
  // local that is gone.
  for (const ScreenEntry& s : SCREENS())
    if (s.route == route) return &s;
  return nullptr;
}

}  // namespace tq::ui_app
