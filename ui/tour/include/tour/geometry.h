#pragma once
// Where the tour's camera, spotlight and callout cards go: pure functions over window-point
// rectangles (origin top left), with no state.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace tq::tour {

// Scales the screen area about its centre, then shifts it by x, y.
struct Camera {
  double scale = 1;
  double x = 0;
  double y = 0;
  std::optional<double> durationMs;
  bool operator==(const Camera&) const = default;
};
inline const Camera CAMERA_HOME{};

constexpr double HOLE_R = 14;
constexpr double PAD_PROMPT = 8;
constexpr double PAD_RING = 6;
constexpr double LABEL_GAP = 64;
constexpr double CARD_SAFE_TOP = 76;
constexpr double CARD_SAFE_BOTTOM = 102;
constexpr double EDGE_GAP = 19.5;
inline constexpr const char* CALLOUT_ARROW_COLOR = "rgba(255,255,255,0.88)";
constexpr double GLASS_RADIUS = 26;
constexpr double GLASS_POP_WIDTH = 334;

const QStringList& CAMERA_ANCHORS();
bool cameraZoomable(const QString& anchor, bool panelsBeside, bool phoneWindow = false);

Camera cameraForRect(const QRectF& rect, double W, double H);
QRectF unprojectRect(const QRectF& rect, const Camera& camera, double W, double H);
Camera cameraForRectIn(const QRectF& rect, const QRectF& frame);
QRectF unprojectRectIn(const QRectF& rect, const Camera& camera, const QRectF& frame);

bool roomyCallouts(double W, double H);
double calloutGap(double W, double H, double gap);

enum class CardSide { above, below };
QRectF placeMeasuredCard(const std::optional<QRectF>& target, QSizeF card, const QRectF& area, CardSide side,
                         double dx, double gap);

// A quadratic curve from `start` to `end` through `control`, and two head strokes from `end`.
struct CalloutArrow {
  QPointF start, control, end, headA, headB;
};
std::optional<CalloutArrow> calloutArrow(const QRectF& card, const QRectF& target);

bool visibleTarget(const QRectF& rect, double W, double H, double top = 0);

// Card sizes before a card is measured.
namespace CARD_EST {
double promptW(const QString& command);
double promptH(const QString& command, const QString& second = {});
double lineW(bool hasEyebrow);
double lineH(const QString& text, bool hasEyebrow);
}  // namespace CARD_EST

}  // namespace tq::tour
