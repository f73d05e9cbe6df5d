#pragma once
// The large backup the database benchmarks read: `rows` session events of about 250 bytes each,
// laid out as an export writes them.

#include <ostream>

inline void writeLargeBackup(std::ostream& out, long long rows) {
  out << "{\n  \"format\": \"tq-backup\",\n  \"schemaVersion\": 1,\n  \"tables\": {\n    \"session_events\": [\n";
  for (long long i = 0; i < rows; ++i) {
    out << (i ? ",\n" : "") << "      {\n        \"id\": \"event-" << i << "-0b6f1c2e-7d41-4c8a-9e3f-5a2b7c9d1e4f\",\n"
        << "        \"session_id\": \"session-" << i / 50 << "\",\n        \"piece_id\": \"piece-" << i / 5000 << "\",\n"
        << "        \"at\": " << 1'700'000'000'000LL + i << ",\n        \"type\": \"note\",\n"
        << "        \"label\": \"Slow the run in bar " << i % 97 << " and breathe\",\n"
        << "        \"created_at\": " << 1'700'000'000'000LL + i << ",\n        \"version\": 0\n      }";
  }
  out << "\n    ]\n  }\n}\n";
}
