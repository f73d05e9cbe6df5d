/*
 * Answers requests to test, create, read and write files and folders. A request's path is first
 * judged against the file-system scope and its grant, and the work is then done on the path the
 * judge returns, not on the text that was sent. Reading and writing go through two helpers that
 * use POSIX calls directly and accept regular files only. A known operation sends one reply,
 * success or error, before handle() returns true; an unknown one returns false without replying.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "appframework/services.h"
#include "base/args.h"
#include "base/utf8.h"

namespace tq::appframework {
namespace {

namespace fs = std::filesystem;

std::string sysError() { return std::strerror(errno); }

Result<std::string> readWhole(const fs::path& path) {
  // No blocking on a FIFO or device: open without waiting and insist on a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(sysError());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a file: " + path.string());
  }
  // Checked before the buffer is allocated; a file of exactly the limit is still read.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxTextFileBytes) {
    ::close(fd);
    return fail("file too large: " + path.string());
  }
  // The size is the one seen by fstat. Bytes appended since are not read, and a file that shrank
  // ends the loop early: with 10 expected and 6 read before the end, resize cuts the result to 6.
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

Status writeWhole(const fs::path& path, const char* data, std::size_t size, bool append) {
  // Opening a FIFO for writing without waiting fails when it has no reader, instead of hanging.
  // The mode 0644 below counts only when the file is created, and the umask narrows it.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return fail(sysError());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a file: " + path.string());
  }
  std::size_t put = 0;
  // A write may take fewer bytes than asked, so the rest is sent from where it stopped. With a
  // size of 0 the loop is skipped, and the open alone has created the file or, unless appending,
  // emptied it.
  while (put < size) {
    auto n = ::write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before close, which may change errno.
      auto e = sysError();
      ::close(fd);
      return fail(e);
    }
    put += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close.
  if (::close(fd) != 0) return fail(sysError());
  return {};
}

bool flag(const Request& r, const char* option) {
  const Json* o = args::optional(r, "options");
  return o && o->is_object() && o->contains(option) && (*o)[option].is_boolean() && (*o)[option].get<bool>();
}

class FsPlugin final : public Plugin {
 public:
  std::string name() const override { return "fs"; }
  bool handle(App& app, const std::string& op, const Request& r, const Grant& grant, const Caller&, Responder respond) override {
    const std::string command = "plugin:fs|" + op;
    auto judged = [&](const std::string& path) { return app.fsScope().judge(path, grant); };
    auto error = [&](const std::string& text) { respond(Reply::error(text)); return true; };

    // Handled first because its path may come in a header, which the common lookup below does not
    // read.
    if (op == "write_file") return writeFile(app, r, grant, respond);
    if (op != "exists" && op != "mkdir" && op != "read_text_file" && op != "write_text_file") return false;

    auto path = args::text(r, "path", command);
    if (!path) return error(path.reason());
    auto target = judged(*path);
    if (!target) return error(target.reason());

    if (op == "exists") {
      std::error_code ec;
      // With an error code given, a path that cannot be examined answers false instead of
      // throwing.
      respond(Reply::json(fs::exists(*target, ec)));
      return true;
    }
    if (op == "mkdir") {
      std::error_code ec;
      // A folder that is already there is no error in either form; a missing parent is one without
      // recursive.
      if (flag(r, "recursive")) fs::create_directories(*target, ec);
      else fs::create_directory(*target, ec);
      if (ec) return error(ec.message());
      respond(Reply::null());
      return true;
    }
    if (op == "read_text_file") {
      auto text = readWhole(*target);
      if (!text) return error(text.reason());
      if (!isValidUtf8(*text)) return error("stream did not contain valid UTF-8");
      respond(Reply::json(std::move(*text)));
      return true;
    }
    auto contents = args::text(r, "contents", command);
    if (!contents) return error(contents.reason());
    auto s = writeWhole(*target, contents->data(), contents->size(), flag(r, "append"));
    if (!s) return error(s.reason());
    respond(Reply::null());
    return true;
  }

 private:
  // Raw bytes with the path in the "path" header (percent-encoded), or JSON {path, contents: [bytes]}.
  bool writeFile(App& app, const Request& r, const Grant& grant, Responder& respond) {
    const std::string command = "plugin:fs|write_file";
    std::string path;
    std::string data;
    bool append = false;
    if (const auto* bytes = std::get_if<Bytes>(&r.body)) {
      const std::string* header = r.headers.find("path");
      if (!header) return respond(Reply::error("missing file path")), true;
      path = QByteArray::fromPercentEncoding(QByteArray::fromStdString(*header)).toStdString();
      data.assign(bytes->begin(), bytes->end());
      if (const std::string* opts = r.headers.find("options")) {
        // Options that do not parse give a discarded value, not an exception, so append stays
        // false.
        auto o = Json::parse(*opts, nullptr, false);
        append = o.is_object() && o.contains("append") && o["append"].is_boolean() && o["append"].get<bool>();
      }
    } else {
      auto p = args::text(r, "path", command);
      if (!p) return respond(Reply::error(p.reason())), true;
      path = *p;
      auto v = args::value(r, "contents", command);
      if (!v) return respond(Reply::error(v.reason())), true;
      if (!(*v)->is_array()) return respond(Reply::error(args::wrap("contents", command, args::invalidType(**v, "a sequence of bytes")))), true;
      for (const auto& b : **v) {
        // The type is tested before the range: 1.5 is refused as a wrong type, 256 as a wrong
        // value.
        if (!b.is_number_integer())
          return respond(Reply::error(args::wrap("contents", command, args::invalidType(b, "u8")))), true;
        if (b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
          return respond(Reply::error(args::wrap("contents", command, args::invalidValue(b, "u8")))), true;
        data.push_back(static_cast<char>(b.get<std::int64_t>()));
      }
      append = flag(r, "append");
    }
    auto target = app.fsScope().judge(path, grant);
    if (!target) return respond(Reply::error(target.reason())), true;
    auto s = writeWhole(*target, data.data(), data.size(), append);
    respond(s ? Reply::null() : Reply::error(s.reason()));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> makeFsPlugin() { return std::make_unique<FsPlugin>(); }

}  // namespace tq::appframework
