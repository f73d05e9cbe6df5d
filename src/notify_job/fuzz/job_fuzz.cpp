// Feeds arbitrary bytes to the job file reader and the activation parser; anything read must
// write, validate, and read back to the same job, and a parsed activation must print back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "notify_job/job.h"
#include "notify_job/texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto job = tq::notify::readJobText(text)) {
    const std::string written = tq::notify::writeJob(*job);
    auto again = tq::notify::readJobText(written);
    if (!again || !(*again == *job)) std::abort();
    if (tq::notify::validateJob(*job)) {
      if (!tq::notify::toastXml(*job, 17)) std::abort();
      if (!tq::notify::taskXml(*job, "/opt/t&'x", "S-1-22-1-1000")) std::abort();
    }
  }
  if (auto a = tq::notify::parseActivationUri(text)) {
    const auto back = tq::notify::parseActivationUri(tq::notify::activationUri(a->id, a->stamp, a->action));
    if (!back || !(*back == *a)) std::abort();
  }
  return 0;
}
