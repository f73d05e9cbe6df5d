/*
 * Answers each of three score formats with a fixed failure message, whatever the bytes, since the
 * parameters are unnamed and ignored.
 */
#include "notation/read.h"

namespace tq::notation {

Result<Score> readGpx(std::span<const std::uint8_t>) { return fail("Guitar Pro 6 files cannot be read yet"); }
Result<Score> readGp(std::span<const std::uint8_t>) { return fail("Guitar Pro 7 files cannot be read yet"); }
Result<Score> readGpif(std::span<const std::uint8_t>) { return fail("Guitar Pro XML cannot be read yet"); }

}  // namespace tq::notation
