/*
 * Supplies a fixed practice plan of four blocks, 30 minutes in all, as JSON for C++ and as a
 * variant list for QML, along with the delay that goes with it.
 */
#include "tour/demo_content.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "tour/timing.h"

namespace tq::tour {

tq::Json mockBlocks() {
  // Every block carries the same six keys, with null where one does not apply.
  auto block = [](const char* kind, tq::Json pieceId, tq::Json sectionId, int minutes, tq::Json label) {
    return tq::Json{{"kind", kind}, {"pieceId", std::move(pieceId)}, {"sectionId", std::move(sectionId)},
                    {"minutes", minutes}, {"label", std::move(label)}, {"note", nullptr}};
  };
  return tq::Json::array({block("technique", nullptr, nullptr, 5, "C major scale"),
                          block("technique", nullptr, nullptr, 5, "Chromatic exercise"),
                          block("song", DEMO_PIECE_BLACKBIRD_ID, DEMO_SECTION_VERSE_ID, 10, nullptr),
                          block("improvisation", nullptr, nullptr, 10, "Blues improvisation")});
}

QVariantList TourDemo::mockBlockList() const {
  // Going through JSON text turns the tq::Json value into Qt's own types.
  return QJsonDocument::fromJson(QByteArray::fromStdString(toJsJson(mockBlocks()))).array().toVariantList();
}

double TourDemo::mockBlocksDelayMs() const { return MOCK_BLOCKS_DELAY_MS; }

}  // namespace tq::tour
