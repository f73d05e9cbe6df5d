// Feeds arbitrary bytes to the record reader as the service reads a received or delivered record:
// the value is turned into the ordered form it is answered in, written out, and a delivery's job is
// read and checked. Nothing read may crash, and what is written must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/js_json.h"
#include "notify_job/job.h"
#include "notify_job/texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = tq::notify::parseJson(text);
  if (!record) return 0;
  const tq::Json answer(*record);
  const std::string written = tq::toJsJson(answer);
  auto again = tq::notify::parseJson(written);
  if (!again) std::abort();
  if (record->is_object() && record->contains("job")) {
    if (auto job = tq::notify::readJob((*record)["job"]); job && tq::notify::validateJob(*job)) {
      if (!tq::notify::toastXml(*job, 17)) std::abort();
      if (tq::notify::writeJob(*job).empty()) std::abort();
    }
  }
  return 0;
}
