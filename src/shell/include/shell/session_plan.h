#pragma once
// A session-plan file ("tqplan") named on the command line or by a second start: one path kept in a
// slot (a later one replaces it) and handed to the interface with its whole UTF-8 text by
// `plan_take_pending`. The host does not look into the plan.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/js_json.h"
#include "base/poison_lock.h"

namespace tq::shell {

inline constexpr std::uintmax_t kMaxPlanBytes = 4'194'304;

using PendingPlanSlot = PoisonLock<std::optional<std::string>>;

bool hasPlanExtension(std::string_view path);
// True when a path was put in the slot.
bool rememberPlanPath(PendingPlanSlot& slot, const std::vector<std::string>& args,
                      const std::optional<std::string>& workingFolder);
// {"path", "text"} or null; the slot is empty afterwards whatever the answer.
Json planTakePending(PendingPlanSlot& slot);

}  // namespace tq::shell
