/*
 * Serves icons as vector paths and draws one of them per item. findIcon looks a name up in a fixed
 * table, iconPath parses that record's path text on first use and keeps the result, and
 * IconItem::paint fetches both, scales the path to the item and fills or strokes it. Setters that
 * change the room the item asks for go through relayout; colour and stroke width just ask for a
 * repaint. Both ways end by emitting changed.
 */
#include "kit/icons.h"

#include <QHash>
#include <QPainter>
#include <array>

#include "kit/svg_path.h"

namespace tq::kit {
namespace {

// Paths are drawn on a 24 by 24 grid, which paint fits to the item, so a new one must use the same
// grid. The array size must equal the number of rows: one row too many does not compile, one too
// few leaves an empty record at the end for findIcon to walk over. A mark such as h.01 in `grip`
// is almost a point, and the round caps of the stroke turn it into a dot as wide as the line.
constexpr std::array<IconRecord, 77> kIcons{{
    {"students", "M9 11a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7z M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6 M16 4.3a3.4 3.4 0 0 1 0 6.4 M18 14.4c2.1.8 3.5 2.8 3.5 5.6"},
    {"check", "M5 12.6L10 17.6L19 7.2"},
    {"bolt", "M13 2.5L4.5 13.5H11L10 21.5L19.5 10H13Z"},
    {"bell", "M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 2H4.5z M10 20.5a2 2 0 0 0 4 0"},
    {"play", "M8.5 5.5L18.5 12L8.5 18.5Z"},
    {"pause", "M8 5.5v13 M16 5.5v13"},
    {"stop", "M6.5 6.5h11v11h-11z"},
    {"record", "M12 5a7 7 0 1 0 0 14a7 7 0 1 0 0-14z", true},
    {"plus", "M12 5L12 19 M5 12L19 12"},
    {"minus", "M5 12L19 12"},
    {"mic", "M9 6a3 3 0 0 1 6 0v5a3 3 0 0 1-6 0z M5.5 11a6.5 6.5 0 0 0 13 0 M12 17.5V21 M8.5 21h7"},
    {"gear", "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z M12 2.5v3 M12 18.5v3 M2.5 12h3 M18.5 12h3 M5.3 5.3l2.1 2.1 M16.6 16.6l2.1 2.1 M5.3 18.7l2.1-2.1 M16.6 7.4l2.1-2.1"},
    {"lock", "M5.5 11h13v9.5h-13z M8 11V7.5a4 4 0 0 1 8 0V11"},
    {"book", "M4.5 5.5c2.5-1 5-1 7.5.5c2.5-1.5 5-1.5 7.5-.5v13c-2.5-1-5-1-7.5.5c-2.5-1.5-5-1.5-7.5-.5z M12 6v13"},
    {"tap", "M9 11V5a1.5 1.5 0 0 1 3 0v6 M12 10a1.5 1.5 0 0 1 3 0v1 M15 11a1.5 1.5 0 0 1 3 0v4c0 3.5-2.5 6-6 6s-5-1.5-6.5-4.5L4 13.5a1.5 1.5 0 0 1 2.5-1.5L9 15"},
    {"speaker", "M4.5 9.5h3.5l4.5-4v13l-4.5-4H4.5z M16 9a4 4 0 0 1 0 6 M18.5 6.5a7.5 7.5 0 0 1 0 11"},
    {"info", "M12 2.5a9.5 9.5 0 1 0 0 19a9.5 9.5 0 1 0 0-19z M11 10.5h2v7h-2z M11 6.5h2v2h-2z", true, true},
    {"chevronDown", "M6 9.5L12 15.5L18 9.5"},
    {"chevronRight", "M9.5 6L15.5 12L9.5 18"},
    {"chevronLeft", "M14.5 6L8.5 12L14.5 18"},
    {"chevronUp", "M6 14.5L12 8.5L18 14.5"},
    {"undo", "M9 5.5L4.5 10L9 14.5 M4.5 10h10a5 5 0 0 1 0 10H11"},
    {"redo", "M15 5.5L19.5 10L15 14.5 M19.5 10h-10a5 5 0 0 0 0 10H13"},
    {"scissors", "M6.5 9a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5z M6.5 20a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5z M8.6 7.8L20 17 M8.6 16.2L20 7"},
    {"trash", "M4.5 6.5h15 M9.5 6.5V4h5v2.5 M6.5 6.5l1 14h9l1-14 M10 10v7 M14 10v7"},
    {"magnet", "M5 4.5h4v7a3 3 0 0 0 6 0v-7h4v7a7 7 0 0 1-14 0z M5 8.5h4 M15 8.5h4"},
    {"loop", "M17 3.5l3 3-3 3 M20 6.5H8a4 4 0 0 0-4 4v1 M7 20.5l-3-3 3-3 M4 17.5h12a4 4 0 0 0 4-4v-1"},
    {"accelerator", "M4 18a8 8 0 1 1 16 0 M12 18l4.5-6 M12 18h.01"},
    {"timer", "M12 4.5a8.5 8.5 0 1 0 0 17a8.5 8.5 0 1 0 0-17z M12 6.5a6.5 6.5 0 1 1 0 13a6.5 6.5 0 1 1 0-13z M11.2 8h1.6v5.6h-1.6z M10 1.5h4v1.5h-4z", true, true},
    {"note", "M9 18a3 3 0 1 0-6 0a3 3 0 1 0 6 0z M7.5 4h1.5v14h-1.5z M9 4l9 2v3l-9-2z", true, true},
    {"close", "M6 6L18 18 M18 6L6 18"},
    {"minimal", "M5 12h14 M8 8h8 M8 16h8"},
    {"folder", "M3.5 6.5a1.5 1.5 0 0 1 1.5-1.5h4.5l2 2.5h7.5a1.5 1.5 0 0 1 1.5 1.5v9a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5z"},
    {"playalong", "M4 6.5h9 M4 11h9 M4 15.5h5 M15 9.5l5.5 3.5-5.5 3.5z"},
    {"metronome", "M8.5 3.5h7l3.5 17h-14z M12 16.5L17 7 M8 16.5h8"},
    {"keyboard", "M2.5 6.5h19v11h-19z M7 6.5v6 M12 6.5v6 M17 6.5v6 M7 12.5v5 M12 12.5v5 M17 12.5v5"},
    {"calendar", "M4 6h16v14.5H4z M4 10h16 M8.5 3.5v4 M15.5 3.5v4"},
    {"flame", "M12 21a6 6 0 0 0 6-6c0-4-3.5-6-4-11c-3 2-5 5-5 8c-1-1-1.5-2-1.5-3c-1.5 1.5-1.5 3.5-1.5 6a6 6 0 0 0 6 6z"},
    {"target", "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z M12 7.5a4.5 4.5 0 1 0 0 9 4.5 4.5 0 0 0 0-9z M12 11.5v1"},
    {"project", "M4 4.5h7v7H4z M13 4.5h7v7h-7z M4 13.5h7v6H4z M13 13.5h7v6h-7z"},
    {"mixer", "M6 4v16 M12 4v16 M18 4v16 M4 14h4 M10 8h4 M16 16h4"},
    {"waveform", "M3 12h2 M7 8v8 M10 4.5v15 M13 7.5v9 M16 10v4 M19 8.5v7 M21 12h.5"},
    {"clef", "M13 21c-2 0-3-1.5-2-3 M12 3c2 2 2 5-1 7.5S7 14.5 9 17s6 1.5 6-1.5-3-3.5-5-1.5 M12 3v18"},
    {"headphones", "M4 16v-3.5a8 8 0 0 1 16 0V16 M4 14.5h3.5v6H5.5A1.5 1.5 0 0 1 4 19z M20 14.5h-3.5v6h2a1.5 1.5 0 0 0 1.5-1.5z"},
    {"journal", "M6 3.5h12.5v17H6z M6 3.5v17 M9.5 8h6 M9.5 11.5h6 M3.5 7h2.5 M3.5 12h2.5 M3.5 17h2.5"},
    {"gauge", "M3.5 17a8.5 8.5 0 1 1 17 0 M12 17l-4-6 M6 17h12"},
    {"share", "M12 14.5V3.5 M7.5 8L12 3.5 16.5 8 M5.5 12v8h13v-8"},
    {"squiggle", "M3 12c2-4 4-4 6 0s4 4 6 0 4-4 6 0"},
    {"pencil", "M4 20l1-4.5L15.5 5l3.5 3.5L8.5 19z M13.5 7l3.5 3.5"},
    {"dots", "M12 3.5a2 2 0 1 0 0 4a2 2 0 1 0 0-4z M12 10a2 2 0 1 0 0 4a2 2 0 1 0 0-4z M12 16.5a2 2 0 1 0 0 4a2 2 0 1 0 0-4z", true},
    {"playlist", "M4 6h12 M4 11h12 M4 16h7 M15 14l5.5 3-5.5 3z"},
    {"link", "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1 M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"},
    {"panel", "M3.5 4.5h17v15h-17z M14.5 4.5v15"},
    {"video", "M3.5 6.5h12v11h-12z M15.5 10.5l5-3v9l-5-3"},
    {"grip", "M9 6h.01 M15 6h.01 M9 12h.01 M15 12h.01 M9 18h.01 M15 18h.01"},
    {"moreH", "M3.5 12a2 2 0 1 0 4 0a2 2 0 1 0-4 0z M10 12a2 2 0 1 0 4 0a2 2 0 1 0-4 0z M16.5 12a2 2 0 1 0 4 0a2 2 0 1 0-4 0z", true},
    {"zoomIn", "M10.5 3.5a7 7 0 1 0 0 14 7 7 0 0 0 0-14z M15.5 15.5l5 5 M10.5 7.5v6 M7.5 10.5h6"},
    {"zoomOut", "M10.5 3.5a7 7 0 1 0 0 14 7 7 0 0 0 0-14z M15.5 15.5l5 5 M7.5 10.5h6"},
    {"search", "M10.5 3.5a7 7 0 1 0 0 14 7 7 0 0 0 0-14z M15.5 15.5l5 5"},
    {"toStart", "M6 5.5v13 M18 5.5L9 12l9 6.5z"},
    {"skipBack", "M11.5 6L4.5 12l7 6z M19.5 6l-7 6 7 6z"},
    {"skipFwd", "M12.5 6l7 6-7 6z M4.5 6l7 6-7 6z"},
    {"tune", "M12 3v4 M12 3l-2 2 M12 3l2 2 M5 20a7 7 0 0 1 14 0 M12 20l3.5-6"},
    {"score", "M3 6h18 M3 9.5h18 M3 13h18 M3 16.5h18 M3 20h18 M8 4v18"},
    {"scoreClef", "M3 7h18 M3 11h18 M3 15h18 M11 3.5c2 2 2 4.5-.5 6.5s-3 4.5-1 6 4.5 0 4-2-3-2.5-4-.5 M11 3.5v17"},
    {"recFolder", "M3.5 6.5a1.5 1.5 0 0 1 1.5-1.5h4.5l2 2.5h7.5a1.5 1.5 0 0 1 1.5 1.5v9a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5z M12 11a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5z"},
    {"oscillate", "M2.5 12c2-6 4-6 6 0s4 6 6 0 4-6 6 0"},
    {"arrowR", "M4 12h15 M13 6l6 6-6 6"},
    {"drums", "M4 9.5c0-1.9 3.6-3.5 8-3.5s8 1.6 8 3.5v7c0 1.9-3.6 3.5-8 3.5s-8-1.6-8-3.5z M4 9.5c0 1.9 3.6 3.5 8 3.5s8-1.6 8-3.5 M7 2.5l3 5.5 M17 2.5l-3 5.5"},
    {"micSing", "M14 3.5a5 5 0 1 0 0 10 5 5 0 0 0 0-10z M10.5 11.5L3.5 19l1.5 1.5 7.5-7"},
    {"bassGuitar", "M14.5 3.5l6 6 M17.5 6.5L10 14 M10 14a3.5 3.5 0 1 0-5 5l1 1a3.5 3.5 0 0 0 5-5z M6.5 17.5l1 1"},
    {"genreRock", "M7 21v-8l-2-4 2-5h2l1 5V3h2v6l1-5h2v6l1-3h2l-1 6-3 8z"},
    {"genreFunk", "M3 17c2 0 3-10 5-10s3 10 5 10 3-10 5-10 2.5 5 3 5"},
    {"genreDance", "M12 3.5a2 2 0 1 0 0 4 2 2 0 0 0 0-4z M6 10l4 .5 2-1 3 3.5 3-1 M10 10.5l-1 5 3 5.5 M11 15.5l4.5 1.5-1 4"},
    {"genreBlues", "M6 18a2.5 2.5 0 1 0 0-.01z M16 16a2.5 2.5 0 1 0 0-.01z M8.5 18V6l10-2v12"},
    {"genreSwing", "M4 17.5c3-8 6-11 8-11s5 3 8 11 M8.5 12.5h7"},
    {"genrePattern", "M4 5h4v4H4z M10 5h4v4h-4z M16 5h4v4h-4z M4 11h4v4H4z M16 11h4v4h-4z M10 17h4v4h-4z"},
}};

}  // namespace

// A view of the static table, so it stays good for the life of the program.
std::span<const IconRecord> ICONS() { return kIcons; }

// Goes through the table in order and returns the first match, or null for an unknown name. The
// record is static, so the pointer may be kept.
const IconRecord* findIcon(const QString& name) {
  for (const IconRecord& icon : kIcons)
    if (name == QLatin1String(icon.name)) return &icon;
  return nullptr;
}

// Unknown names get a shared empty path and are not stored, so the cache cannot outgrow the table.
// The reference leads into a hash, where a later insert can move entries: use it before asking for
// another icon.
const QPainterPath& iconPath(const QString& name) {
  static QHash<QString, QPainterPath> parsed;
  static const QPainterPath none;
  const IconRecord* icon = findIcon(name);
  if (!icon) return none;
  auto it = parsed.find(name);
  if (it == parsed.end()) {
    // Text that does not parse becomes an empty path and is cached like the rest, so it draws
    // nothing and is not parsed again.
    QPainterPath path = parseSvgPath(QString::fromLatin1(icon->d)).value_or(QPainterPath());
    // Odd-even leaves a hole where one subpath lies inside another, whichever way they run;
    // winding does so just when they run in opposite directions.
    path.setFillRule(icon->even ? Qt::OddEvenFill : Qt::WindingFill);
    it = parsed.insert(name, path);
  }
  return *it;
}

IconItem::IconItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // Sets the implicit size from the defaults before any property is written.
  relayout();
}

void IconItem::setName(const QString& name) {
  // Equal values stop here, so writing the same name neither repaints nor emits changed.
  if (name == name_) return;
  name_ = name;
  relayout();
}
// Changes the implicit size alone; paint scales to the item's actual width and height, which a
// layout may set otherwise.
void IconItem::setSize(double size) {
  if (size == size_) return;
  size_ = size;
  relayout();
}
void IconItem::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  // Colour does not affect the room the item asks for, so relayout is not needed.
  update();
  Q_EMIT changed();
}
// The width is in grid units and grows with the icon: 2 on a 48-point item is drawn 4 wide.
void IconItem::setStrokeWidth(double width) {
  if (width == strokeWidth_) return;
  strokeWidth_ = width;
  update();
  Q_EMIT changed();
}

void IconItem::relayout() {
  // When known() is false the item asks for no room, so a layout that follows the implicit size
  // leaves no gap.
  const double side = known() ? size_ : 0;
  setImplicitSize(side, side);
  update();
  Q_EMIT changed();
}

void IconItem::paint(QPainter* painter) {
  const IconRecord* icon = findIcon(name_);
  if (!icon) return;
  painter->setRenderHint(QPainter::Antialiasing);
  // The shorter side decides: a 48 by 36 item gives k = 1.5, so the grid covers 36 by 36.
  const double k = std::min(width(), height()) / 24.0;
  // Centres the grid, which moves it 6 right and 0 down in that 48 by 36 item. It comes before
  // scale because the offset is in item units; afterwards it would be multiplied by k.
  painter->translate((width() - 24 * k) / 2, (height() - 24 * k) / 2);
  painter->scale(k, k);
  const QPainterPath& path = iconPath(name_);
  if (icon->fill) {
    painter->fillPath(path, color_);
  } else {
    QPen pen(color_, strokeWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->strokePath(path, pen);
  }
}

}  // namespace tq::kit
