/*
 * Read-only access to a ZIP archive held in memory, through libzip. A ZipArchive comes from open,
 * owns the libzip handle and gives it up in its destructor; failures to open or read come back as
 * a Result with a message.
 */
#include "internal/zip_entries.h"

#include <zip.h>

#include "notation/read.h"

namespace tq::notation {

bool looksLikeZip(std::span<const std::uint8_t> bytes) {
  // This is the header of a first entry, so an archive without entries, which starts with its end
  // record, gives false.
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

Result<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // With 0 as the free flag libzip neither copies nor frees the bytes: they must outlive the
  // archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return fail("the archive cannot be opened");
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    std::string why = zip_error_strerror(&error);
    // Only a successful open hands the source to the archive; after a failed one it is still ours
    // to free.
    zip_source_free(source);
    zip_error_fini(&error);
    return fail("the archive is damaged (" + why + ")");
  }
  zip_error_fini(&error);
  return ZipArchive(archive);
}

// The emptied handle keeps the moved-from object from discarding the archive a second time.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept : archive_(other.archive_) { other.archive_ = nullptr; }

ZipArchive::~ZipArchive() {
  if (archive_) zip_discard(static_cast<zip_t*>(archive_));
}

std::vector<std::string> ZipArchive::names() const {
  auto* archive = static_cast<zip_t*>(archive_);
  std::vector<std::string> out;
  zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n && i < 100000; ++i) {
    if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)) out.emplace_back(name);
  }
  return out;
}

bool ZipArchive::contains(const std::string& name) const {
  return zip_name_locate(static_cast<zip_t*>(archive_), name.c_str(), 0) >= 0;
}

Result<std::string> ZipArchive::read(const std::string& name) const {
  auto* archive = static_cast<zip_t*>(archive_);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return fail("the archive has no " + name);
  // Checked before the string is allocated, so the stated size can't force a huge allocation.
  if (st.size > kMaxScoreBytes)
    return fail(name + " unpacks to " + std::to_string(st.size) + " bytes, more than the " +
                std::to_string(kMaxScoreBytes) + " allowed");
  zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
  if (!file) return fail(name + " in the archive cannot be unpacked");
  std::string out(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t got = out.empty() ? 0 : zip_fread(file, out.data(), out.size());
  zip_fclose(file);
  // A short read counts as damage, so no partly filled string gets out.
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return fail(name + " in the archive is damaged");
  return out;
}

}  // namespace tq::notation
