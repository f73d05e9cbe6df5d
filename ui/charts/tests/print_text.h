#pragma once
// Failures show texts, not their code units. Every test file of the module includes this before gtest,
// so one printer serves all of them.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
