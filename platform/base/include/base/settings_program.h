#pragma once
// Starting the desktop's own settings program for one page (notifications, sound): the first of a
// list of candidates found on PATH is started detached, through an intermediate child so that it is
// never our zombie, and not waited for. Any thread.

#include <string>
#include <vector>

#include "base/result.h"

namespace tq {

struct SettingsProgram {
  const char* program;
  const char* argument;  // none: the program opens on its own page
};

// The first candidate found in the folders of `path` (a PATH text), or none.
std::string findSettingsProgram(const std::vector<SettingsProgram>& candidates, const char* path,
                                const SettingsProgram** chosen = nullptr);
// Starts the first candidate found on PATH; fails with `noneFound` when there is none.
Status startSettingsProgram(const std::vector<SettingsProgram>& candidates, const std::string& noneFound);

// The desktop's sound settings: GNOME's, KDE's, or a PulseAudio mixer.
const std::vector<SettingsProgram>& soundSettingsPrograms();

}  // namespace tq
