#pragma once
// The tour's rules of exploration: pure functions the runner, the UI kit and the screens ask.

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tq::tour {

// Whether a control, named by its action identifier or its accessibility label, closes or leaves a
// surface; such controls are disabled while the tour runs.
bool isTourExit(const QString& actionId);

// Whether a sheet or panel of that surface name may stay open during the beat.
bool tourSurfaceAllowed(const QString& beatId, const QString& surfaceName);

// The route the beat legitimately leads to, or empty.
QString tourDestination(const QString& beatId);

struct ExplorationView {
  QString route;
  QStringList surfaces;
  bool recording = false;
  QVariantMap signals_;
};
// A signal counts as true only when it is the boolean true, not 1 or a text.
bool isExactlyTrue(const QVariant& value);

// Whether the user, while wandering, has already tried what one of the anchors points at.
bool exploredTourAnchor(const QStringList& anchors, const ExplorationView& view);

}  // namespace tq::tour
