#pragma once
// SVG path text (the "d" attribute) to a QPainterPath: the one reader behind icons, music glyphs and
// glass shapes. Every command of the path grammar, absolute and relative; arcs become cubic curves.
// Any thread; pure.

#include <QPainterPath>
#include <QStringView>
#include <optional>

namespace tq::kit {

// None for text that is empty or does not follow the grammar (a lone number, an unknown command,
// a missing argument, an arc flag other than 0 or 1).
std::optional<QPainterPath> parseSvgPath(QStringView text);

}  // namespace tq::kit
