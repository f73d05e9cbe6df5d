/*
 * Turns a notification job into the texts that leave the program, and reads one of them back.
 * taskXml writes the scheduled task that starts the program with the job's id; toastXml writes the
 * toast, in which the toast itself and each button carry an activationUri. parseActivationUri
 * takes such a text apart again and accepts it only for a known id with an action allowed for that
 * id. Both XML builders validate the job before they write anything, and the functions share no
 * changing state.
 */
#include "notify_job/texts.h"

#include <array>
#include <limits>

namespace tq::notify {
namespace {

// Indexed by weekday - 1, so weekdays run from 1 for Sunday to 7 for Saturday: 4 picks Wednesday.
// The lookup uses at(), which throws outside that range. The names become XML element names, so
// they must not be translated.
constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

std::string triggerElement(const NotificationTrigger& trigger) {
  if (const auto* d = std::get_if<DateTrigger>(&trigger))
    return "<TimeTrigger><Enabled>true</Enabled><StartBoundary>" + d->start + "</StartBoundary></TimeTrigger>";
  if (const auto* daily = std::get_if<DailyTrigger>(&trigger))
    return "<CalendarTrigger><Enabled>true</Enabled><StartBoundary>" + daily->start +
           "</StartBoundary><ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger>";
  // Whatever is neither a date nor daily must be weekly; std::get throws for any other
  // alternative, so a new trigger kind needs its own branch above.
  const auto& w = std::get<WeeklyTrigger>(trigger);
  return "<CalendarTrigger><Enabled>true</Enabled><StartBoundary>" + w.start +
         "</StartBoundary><ScheduleByWeek><WeeksInterval>1</WeeksInterval><DaysOfWeek><" +
         kDayNames.at(w.weekday - 1) + "/></DaysOfWeek></ScheduleByWeek></CalendarTrigger>";
}

}  // namespace

// Goes through the input once, so the ampersands it adds are not escaped again. Both quotes are
// covered because toastXml puts button titles inside attributes.
std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string activationUri(std::string_view id, std::uint64_t stamp, std::string_view action) {
  std::string out(kActivationPrefix);
  out += id;
  out += '/';
  out += std::to_string(stamp);
  out += '/';
  out += action;
  return out;
}

std::optional<Activation> parseActivationUri(std::string_view text) {
  if (text.substr(0, kActivationPrefix.size()) != kActivationPrefix) return std::nullopt;
  std::string_view rest = text.substr(kActivationPrefix.size());
  std::array<std::string_view, 3> pieces;
  std::size_t count = 0;
  while (true) {
    const auto slash = rest.find('/');
    // A fourth piece is refused before it could be written past the array. A trailing slash counts
    // too, as it leaves an empty fourth piece.
    if (count == 3) return std::nullopt;
    pieces[count++] = rest.substr(0, slash);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (count != 3 || !isKnownId(pieces[0])) return std::nullopt;
  std::string_view digitsText = pieces[1];
  if (!digitsText.empty() && digitsText.front() == '+') digitsText.remove_prefix(1);
  if (digitsText.empty()) return std::nullopt;
  std::uint64_t stamp = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : digitsText) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, because unsigned overflow wraps silently. At stamp
    // 1844674407370955161 a next digit 5 passes and gives the largest 64-bit value; a 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (stamp > (kMax - d) / 10) return std::nullopt;
    stamp = stamp * 10 + d;
  }
  const std::string_view action = pieces[2];
  // A button id that toastXml writes must be accepted here, or its activation text will not parse.
  const bool allowed =
      action == "default" || (pieces[0] == kPlanBlockId && (action == kPlanNext || action == kPlanExtend));
  if (!allowed) return std::nullopt;
  return Activation{std::string(pieces[0]), stamp, std::string(action)};
}

Result<std::string> taskXml(const NotificationJob& job, std::string_view executablePath, std::string_view owner) {
  if (auto v = validateJob(job); !v) return fail(v.reason());
  if (auto o = checkOwner(owner); !o) return fail(o.reason());
  std::string out;
  out += "<?xml version=\"1.0\"?>\n";
  out += "<Task version=\"1.3\" xmlns=\"";
  out += kTaskNamespace;
  out += "\">\n";
  out += "<RegistrationInfo><Description>Tarvello local notification</Description></RegistrationInfo>\n";
  out += "<Triggers>" + triggerElement(job.trigger) + "</Triggers>\n";
  // This id must stay equal to the Context of the Actions element below, which ties the action to
  // this user.
  out += "<Principals><Principal id=\"Owner\"><UserId>";
  out += owner;
  out += "</UserId><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>\n";
  out += "<Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>false"
         "</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><StartWhenAvailable>false"
         "</StartWhenAvailable><Enabled>true</Enabled><Hidden>true</Hidden><WakeToRun>false</WakeToRun>"
         "<ExecutionTimeLimit>PT1M</ExecutionTimeLimit></Settings>\n";
  out += "<Actions Context=\"Owner\"><Exec><Command>" + xmlEscape(executablePath) +
         "</Command><Arguments>--notification-task " + job.id + "</Arguments></Exec></Actions>\n";
  out += "</Task>";
  return out;
}

Result<std::string> toastXml(const NotificationJob& job, std::uint64_t stamp) {
  if (auto v = validateJob(job); !v) return fail(v.reason());
  std::string actions;
  for (const auto& a : job.actions)
    actions += "<action content=\"" + xmlEscape(a.title) + "\" arguments=\"" + activationUri(job.id, stamp, a.id) +
               "\" activationType=\"protocol\"/>";
  std::string out = "<toast activationType=\"protocol\" launch=\"" + activationUri(job.id, stamp, "default") +
                    "\"><visual><binding template=\"ToastGeneric\"><text>" + xmlEscape(job.title) + "</text><text>" +
                    xmlEscape(job.body) + "</text></binding></visual><actions>" + actions + "</actions>";
  if (job.silent) out += "<audio silent=\"true\"/>";
  out += "</toast>";
  return out;
}

std::string toastTag(std::string_view id) {
  if (id == "tq-reminder-daily") return "0";
  // The prefix has 12 characters, so the digit is at index 12 and the size test makes that read
  // valid: "tq-reminder-3" gives "3". Other ids fall through, down to an empty tag.
  if (id.size() == 13 && id.substr(0, 12) == "tq-reminder-" && id[12] >= '1' && id[12] <= '7') return std::string(1, id[12]);
  if (id == kPlanBlockId) return "8";
  if (id == "tq-feedback-nudge") return "11";
  return {};
}

}  // namespace tq::notify
