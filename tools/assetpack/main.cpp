// tq_assetpack: the build-time asset pack tool.
//   tq_assetpack compress [--quality N] <file> <stream.br>
//   tq_assetpack pack --name <identifier> --list <list file> --out <folder>
// The list file has one asset a line: key, stream file, original file and "script" or "-", separated
// by tabs. Errors go to the standard error stream with exit code 1.

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assetpack/pack.h"
#include "assetpack/writers.h"

namespace {

using tq::Result;
using tq::Status;

Result<std::vector<std::uint8_t>> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return tq::fail("cannot read " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open is caught above. This catches a read error partway, which would otherwise pass
  // for a shorter file.
  if (in.bad()) return tq::fail("cannot read " + path);
  return bytes;
}

// Keeps empty fields, so "a", two tabs and "b" give three fields, the middle one empty. The
// caller's check for exactly four fields depends on that.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

Status compress(const std::vector<std::string>& args) {
  int quality = tq::assetpack::kDefaultBrotliQuality;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A --quality with nothing after it is taken as a file name, so "compress a b --quality" ends
    // in the error about the number of files.
    if (args[i] == "--quality" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), quality);
      // from_chars stops at the first character it cannot use and still reports success, so the
      // test of `end` is what refuses "9x".
      if (ec != std::errc() || end != text.data() + text.size() || quality < 0 || quality > 11)
        return tq::fail("--quality takes 0 to 11");
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return tq::fail("compress takes an input and an output file");
  auto original = readFile(files[0]);
  if (!original) return tq::fail(original.reason());
  auto stored = tq::assetpack::compressBrotli(*original, quality);
  if (!stored) return tq::fail(stored.reason() + " (" + files[0] + ")");
  return tq::assetpack::writeIfChanged(files[1], {reinterpret_cast<const char*>(stored->data()), stored->size()});
}

Status pack(const std::vector<std::string>& args) {
  std::string name, list, out;
  // Options are read in pairs. With an odd count the last argument is never looked at here, and
  // the `args.size() % 2` test below refuses the call.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--name") name = args[i + 1];
    else if (args[i] == "--list") list = args[i + 1];
    else if (args[i] == "--out") out = args[i + 1];
    else return tq::fail("unknown option " + args[i]);
  }
  if (name.empty() || list.empty() || out.empty() || args.size() % 2) return tq::fail("pack takes --name, --list and --out");

  std::ifstream in(list);
  if (!in) return tq::fail("cannot read " + list);
  std::vector<tq::assetpack::AssetInput> inputs;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so the number in an error message is the line's real
    // place in the list file.
    ++lineNo;
    if (line.empty()) continue;
    const auto fields = splitTabs(line);
    const std::string where = list + ":" + std::to_string(lineNo);
    if (fields.size() != 4 || (fields[3] != "script" && fields[3] != "-"))
      return tq::fail(where + ": expected key, stream, file and \"script\" or \"-\"");
    auto stored = readFile(fields[1]);
    if (!stored) return tq::fail(where + ": " + stored.reason());
    auto original = readFile(fields[2]);
    if (!original) return tq::fail(where + ": " + original.reason());
    // To packAssets an empty `stored` means "compress this yourself". Without this check an empty
    // stream file would be replaced by a newly made stream instead of being reported.
    if (stored->empty()) return tq::fail(where + ": the stream " + fields[1] + " is empty");
    inputs.push_back({fields[0], std::move(original).value(), std::move(stored).value(), fields[3] == "script"});
  }
  auto table = tq::assetpack::packAssets(std::move(inputs));
  if (!table) return tq::fail(table.reason());
  return tq::assetpack::writeTable(**table, out, name);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Starts out as the usage failure, so a call with no command or an unknown one falls through
  // both branches below and exits with 1.
  Status status = tq::fail("usage: tq_assetpack compress [--quality N] <file> <stream> | pack --name <id> --list <file> --out <folder>");
  if (!args.empty()) {
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "compress") status = compress(args);
    else if (command == "pack") status = pack(args);
  }
  if (!status) {
    std::fprintf(stderr, "tq_assetpack: %s\n", status.reason().c_str());
    return 1;
  }
  return 0;
}
