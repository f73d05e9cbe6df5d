#pragma once
// The band's patterns and meter cells as written in assets/arranger/src/*.txt, compiled to the two
// index files the arranger reads. One text file per style; a block per pattern or cell:
//
//   velocity X 110            a character of the grid lines stands for this velocity (file-wide, redefinable)
//   pattern swing.drums.A4v1 weight 45
//   grid 2                    steps per quarter (per pulse in a cell)
//   ride   X.X.XxX.           one line per drum key, bass note or "block" (the piano's C7 block)
//   cell pop.A.p3Ktv1 weight 50
//
// A velocity character starts a note, '-' holds the note before it one step longer, '.' is a rest;
// spaces and '|' only group the steps for the eye. Pattern notes last their steps; cell notes last 0.1
// pulse, 0.2 with one '-'. Anything else is refused with the file, the line and the reason.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"

namespace tq::bandcontent {

struct SourceFile {
  std::string name;  // shown in errors
  std::string text;
};

struct Compiled {
  nlohmann::ordered_json patterns;  // {"generatedAt", "count", "patterns"}
  nlohmann::ordered_json cells;     // {"generatedBy", "count", "cells"}
};

// Fixed, so that the same sources always give the same bytes.
inline constexpr const char* kGeneratedAt = "2026-01-01T00:00:00Z";
inline constexpr const char* kGeneratedBy = "tq_bandcontent";

// Files in the given order; the first bad line fails the whole set ("<file>:<line>: <reason>").
Result<Compiled> compileSources(const std::vector<SourceFile>& files);

}  // namespace tq::bandcontent
