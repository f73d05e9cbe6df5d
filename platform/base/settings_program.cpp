/*
 * Finds a settings program on PATH and starts it detached from the caller. startSettingsProgram
 * takes the first match from findSettingsProgram, builds its argument list and forks twice, so
 * that the program itself is not a child the caller must wait for. soundSettingsPrograms supplies
 * candidates in order of preference.
 */
#include "base/settings_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace tq {

std::string findSettingsProgram(const std::vector<SettingsProgram>& candidates, const char* path,
                                const SettingsProgram** chosen) {
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::vector<std::string> folders;
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty()) folders.push_back(d);
  // Candidates form the outer loop, so an earlier candidate in the last folder beats a later one
  // in the first.
  for (const auto& c : candidates) {
    for (const auto& folder : folders) {
      const std::string full = folder + "/" + c.program;
      if (::access(full.c_str(), X_OK) != 0) continue;
      // This points into the caller's list and is valid only as long as that list is.
      if (chosen) *chosen = &c;
      return full;
    }
  }
  return {};
}

Status startSettingsProgram(const std::vector<SettingsProgram>& candidates, const std::string& noneFound) {
  const SettingsProgram* chosen = nullptr;
  const std::string full = findSettingsProgram(candidates, std::getenv("PATH"), &chosen);
  if (full.empty() || !chosen) return fail(noneFound);
  std::vector<std::string> words = {full};
  if (chosen->argument) words.emplace_back(chosen->argument);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return fail("Cannot start the settings program");
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
  // The first child exits at once, so this wait is short and leaves no zombie behind.
  int status = 0;
  ::waitpid(child, &status, 0);
  return {};
}

const std::vector<SettingsProgram>& soundSettingsPrograms() {
  static const std::vector<SettingsProgram> programs = {
      {"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"systemsettings5", "kcm_pulseaudio"},
      {"pavucontrol", nullptr},          {"pavucontrol-qt", nullptr}};
  return programs;
}

}  // namespace tq
