/*
 * Builds an archive wholly in memory: libzip writes into a growable buffer source, which is then
 * rewound and copied out as bytes.
 */
#include "support/zip_writer.h"

#include <zip.h>

#include <stdexcept>

namespace tq::notation::testing {

std::vector<std::uint8_t> zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source");
  // Closing the archive drops its reference to the buffer; this extra one keeps the written bytes
  // readable until zip_source_free.
  zip_source_keep(buffer);
  for (auto& [name, content] : entries) {
    // libzip doesn't copy the content and reads it only in zip_close, so the entries must stay
    // alive until then.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (zip_file_add(archive, name.c_str(), data, ZIP_FL_OVERWRITE) < 0) throw std::runtime_error("zip_file_add");
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close");
  std::vector<std::uint8_t> out;
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  auto size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  out.resize(static_cast<std::size_t>(size));
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

}  // namespace tq::notation::testing
