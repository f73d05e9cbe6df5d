#pragma once
// A line for the backend log (setBackendLog): what the sound system granted or refused. Any thread
// but an audio thread.

#include <string>

namespace tq::audiograph::internal {

void noteToBackendLog(const std::string& line);

}  // namespace tq::audiograph::internal
