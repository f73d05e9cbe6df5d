/*
 * Checks the rules behind the service with tables of inputs and expected results: which paths, job
 * ids and model addresses are accepted, which defaults follow from the machine, and how program
 * output is split, parsed and rate limited. Memory sizes, core counts and times are passed in as
 * plain numbers, so the results do not depend on the machine or on real time.
 */
#include "internal/rules.h"

#include <gtest/gtest.h>

#include "internal/line_protocol.h"

namespace tq::stems {
namespace {

TEST(RelativePath, AcceptsTheJobFilesAndRefusesEveryEscape) {
  struct Case {
    std::string rel;
    bool ok;
  };
  // The limit of 200 covers the whole path: "jobs/" takes 5, so 195 more just fit. A part that is
  // empty, "." or ".." is refused, while "..." is an ordinary name. The explicit length 3 keeps
  // the bytes from the NUL on; without it the string would be just "a", an acceptable path.
  const Case cases[] = {
      {"jobs/w1abc/in.wav", true},
      {"model.bin.part", true},
      {"Jobs/UPPER-case_ok.1", true},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"jobs/" + std::string(195, 'b'), true},
      {"", false},
      {"a//b", false},
      {"/a", false},
      {"a/", false},
      {"..", false},
      {"jobs/../model.bin", false},
      {"./a", false},
      {"a/./b", false},
      {"a b", false},
      {"a\\b", false},
      {"C:", false},
      {"caf\xc3\xa9", false},
      {std::string("a\0b", 3), false},
      {"...", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isRelativePath(c.rel), c.ok) << "'" << c.rel << "' (" << c.rel.size() << ")";
}

TEST(JobId, LowerCaseLettersAndDigitsOfOneToThirtyTwo) {
  struct Case {
    std::string id;
    bool ok;
  };
  const Case cases[] = {{"w1k2j3", true},       {std::string(32, 'z'), true}, {std::string(33, 'z'), false},
                        {"", false},            {"Wabc", false},              {"ab-c", false},
                        {"ab/c", false},        {"..", false},                {"0", true}};
  for (const auto& c : cases) EXPECT_EQ(isJobId(c.id), c.ok) << c.id;
}

TEST(MachineChoice, FramesFollowTotalMemory) {
  // The threshold is exactly 8 GiB: one byte less gives the smaller count, and so does an unknown
  // memory size.
  EXPECT_EQ(defaultFrames(8'589'934'592ull), 168);
  EXPECT_EQ(defaultFrames(8'589'934'591ull), 112);
  EXPECT_EQ(defaultFrames(std::nullopt), 112);
}

TEST(MachineChoice, ThreadsFromCoresAndAvailableMemory) {
  const std::uint64_t gib = 1ull << 30;
  struct Case {
    int cores;
    std::optional<std::uint64_t> available;
    int threads;
  };
  // Cores and memory both matter: 8 cores give 4 threads with 9 GiB but 1 with 1.5 GiB, and 2
  // cores give only 2 even with 64 GiB. Zero cores or unknown memory still gives one thread.
  const Case cases[] = {{8, 9 * gib, 4},      {32, 64 * gib, 16}, {8, gib + gib / 2, 1},
                        {2, 64 * gib, 2},     {0, 64 * gib, 1},   {8, std::nullopt, 1}};
  for (const auto& c : cases) EXPECT_EQ(workerThreads(c.cores, c.available), c.threads) << c.cores;
}

TEST(ModelAddress, OnlyAPathOnTheConfiguredServer) {
  const std::string base = "https://models.example.org/";
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  // The base ends with a slash, so a longer host name or a port already differs from it at that
  // position. The returned path keeps that slash, and up to 200 characters may follow it; the bare
  // base names no file and is refused.
  const Case cases[] = {
      {base + "ggml-model-htdemucs-4s-f16.bin", "/ggml-model-htdemucs-4s-f16.bin"},
      {base + std::string(200, 'x'), "/" + std::string(200, 'x')},
      {base + std::string(201, 'x'), std::nullopt},
      {"http://models.example.org/m.bin", std::nullopt},
      {"https://evil.example.org/m.bin", std::nullopt},
      {"https://models.example.org.evil.org/m.bin", std::nullopt},
      {"https://models.example.org:8443/m.bin", std::nullopt},
      {base, std::nullopt},
      {base + "a b", std::nullopt},
      {base + "a\x7f", std::nullopt},
      {base + "caf\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(modelRequestPath(c.url, base), c.path) << c.url;
}

TEST(OutputLines, ProgressAndDoneFieldsAsTheyAreRead) {
  using Kind = OutputLine::Kind;
  struct Case {
    std::string line;
    Kind kind;
    std::int32_t a;
    double b;
  };
  // For progress rows a and b are done and total; for done rows they are sources and duration. A
  // missing or unreadable total becomes 1000, but a bad, negative or too large done count rejects
  // the line. An unreadable source count becomes 0 and the line is kept. The tag must be followed
  // by a space, so a tab there does not match.
  const Case cases[] = {
      {"TQ_PROGRESS 5 10", Kind::progress, 5, 10},
      {"TQ_PROGRESS 5", Kind::progress, 5, 1000},
      {"TQ_PROGRESS   +7\t 20  ", Kind::progress, 7, 20},
      {"TQ_PROGRESS 5 x", Kind::progress, 5, 1000},
      {"TQ_PROGRESS x 10", Kind::none, 0, 0},
      {"TQ_PROGRESS -1 10", Kind::none, 0, 0},
      {"TQ_PROGRESS 2147483648 10", Kind::none, 0, 0},
      {"TQ_PROGRESS 5.0 10", Kind::none, 0, 0},
      {"tq_progress 5 10", Kind::none, 0, 0},
      {"TQ_PROGRESS\t5 10", Kind::none, 0, 0},
      {"TQ_PROGRESS ", Kind::none, 0, 0},
      {"TQ_DONE 4 183.5", Kind::done, 4, 183.5},
      {"TQ_DONE 4", Kind::done, 4, 0},
      {"TQ_DONE x 1e2", Kind::done, 0, 100},
      {"TQ_DONE", Kind::none, 0, 0},
      {"TQ_DONE\t4 1", Kind::none, 0, 0},
  };
  for (const auto& c : cases) {
    OutputLine out = parseOutputLine(c.line);
    EXPECT_EQ(out.kind, c.kind) << c.line;
    if (out.kind == Kind::progress) {
      EXPECT_EQ(out.progress.done, c.a) << c.line;
      EXPECT_EQ(out.progress.total, static_cast<std::int32_t>(c.b)) << c.line;
    } else if (out.kind == Kind::done) {
      EXPECT_EQ(out.sources, c.a) << c.line;
      EXPECT_EQ(out.durationSec, c.b) << c.line;
    }
  }
}

TEST(OutputLines, ErrorTextIsTrimmedAndNeedsTheSpace) {
  // Text that is blank after the tag and its space gives an empty string, while a line without
  // that space is no error line at all and gives nullopt.
  EXPECT_EQ(parseErrorLine("TQ_ERR   out_of_memory \t"), "out_of_memory");
  EXPECT_EQ(parseErrorLine("TQ_ERR    "), "");
  EXPECT_EQ(parseErrorLine("TQ_ERR"), std::nullopt);
  EXPECT_EQ(parseErrorLine("TQ_ERRx"), std::nullopt);
  EXPECT_EQ(parseErrorLine("tq_err bad"), std::nullopt);
}

TEST(OutputLines, GateDropsLinesWithinFiftyMillisecondsUnlessComplete) {
  ProgressGate gate(1000);
  EXPECT_FALSE(gate.admit({1, 10}, 1049.9));  // the first within 50 ms of the start
  EXPECT_TRUE(gate.admit({10, 10}, 1010));    // complete: always
  EXPECT_FALSE(gate.admit({2, 10}, 1020));
  // A dropped line does not restart the wait: this is only 40 ms after the one dropped at 1020 and
  // still passes.
  EXPECT_TRUE(gate.admit({3, 10}, 1060));
  EXPECT_TRUE(gate.admit({1000, 1000}, 1061));
  // Complete means done has reached or passed the total, so 12 of 5 passes 1 ms after an accepted
  // line.
  EXPECT_TRUE(gate.admit({12, 5}, 1062));
}

TEST(LineSplitting, CrLfPartialReadsInvalidUtf8AndOverlongLines) {
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  LineSplitter splitter(16);
  // With a limit of 16 bytes, "tw" waits for its "o" in the next piece, the invalid UTF-8 line and
  // the 40 byte line are dropped whole, and the CR after "three" is removed although its LF
  // arrives in a later piece.
  splitter.feed("one\r\ntw", collect);
  splitter.feed("o\n\xff\xfe bad\n", collect);
  splitter.feed(std::string(40, 'x') + "\nthree\r", collect);
  splitter.feed("\n\xc3\xa9\nlast", collect);
  // "last" has no newline, so it is delivered only by finish.
  splitter.finish(collect);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "\xc3\xa9", "last"}));
}

}  // namespace
}  // namespace tq::stems
