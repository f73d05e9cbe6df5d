#pragma once
// The overlay layer's C++ side for QML, under Tarvello.Kit:
// - `Overlays` (singleton): the keyboard claim, portal keys, the one overlay layer of each window,
//   popover placement, the tour's exploration surfaces, the guard on exit controls, and the text
//   prompt that a C++ or QML caller awaits (`promptText`).
// - `OverlayLayer`: the layer item itself; MainTree puts one above the screens and below the tour.
// - `SheetMotion`: a sheet's drag-to-dismiss gesture and its spring back.
// - `KeyCapture`: takes named keys at window level ahead of every other listener while active and
//   claims the keyboard meanwhile.
// - `KeypadState`: the numeric keypad's entered text.
// Main thread.

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "kit/overlay.h"
#include "kit/window_keys.h"

namespace tq::kit {

struct PromptRequest {
  QString title;
  QString message;
  std::optional<QString> defaultValue;
  QString placeholder;
  QString confirmLabel;
  QString cancelLabel;
};
using PromptAnswer = std::function<void(std::optional<QString>)>;

class Overlays : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool keyboardClaimed READ keyboardClaimed NOTIFY keyboardChanged)
  Q_PROPERTY(int portalCount READ portalCount NOTIFY portalsChanged)
  Q_PROPERTY(int hostRevision READ hostRevision NOTIFY hostsChanged)
  Q_PROPERTY(bool promptShown READ promptShown NOTIFY promptChanged)
  Q_PROPERTY(QVariantMap prompt READ prompt NOTIFY promptChanged)
  Q_PROPERTY(int promptSeq READ promptSeq NOTIFY promptChanged)
 public:
  static Overlays& instance();

  bool keyboardClaimed() const { return claim_.claimed(); }
  // Answers a token; releasing it a second time does nothing.
  Q_INVOKABLE int claimKeyboard();
  Q_INVOKABLE void releaseKeyboard(int token);

  Q_INVOKABLE QString nextPortalKey() { return portals_.next(); }
  // Answers the entry's stacking order: later entries lie on top.
  Q_INVOKABLE int mountPortal(const QString& key);
  Q_INVOKABLE void unmountPortal(const QString& key);
  int portalCount() const { return portals_.count(); }
  const QStringList& portalKeys() const { return portals_.keys(); }

  // The overlay layer of the item's window, else the window's content item, else none.
  Q_INVOKABLE QQuickItem* hostFor(QQuickItem* item) const;
  void registerLayer(QQuickWindow* window, QQuickItem* layer);
  void unregisterLayer(QQuickWindow* window, QQuickItem* layer);
  int hostRevision() const { return hostRevision_; }

  // {valid, below, left, edge, maxHeight, width} for a panel hanging from the anchor item.
  // `naturalHeight` (0: not known) is the panel's height with nothing cut.
  Q_INVOKABLE QVariantMap placePopover(QQuickItem* anchor, double width, double windowWidth, double windowHeight,
                                       double naturalHeight = 0) const;
  // A percentage of 0 or less means none was given.
  Q_INVOKABLE double centredCardMaxHeight(double windowHeight, double maxHeightPct) const;
  Q_INVOKABLE double phoneSheetMaxHeight(double windowHeight, double insetTop, double maxHeightPct) const;

  // An open surface the tour may dismiss while the user explores; answers its key.
  Q_INVOKABLE QString mountTourSurface(const QString& name, const QJSValue& dismiss);
  Q_INVOKABLE void unmountTourSurface(const QString& key);
  // Switches off (or on again) every kit control under `root` that leaves the surface: an exit
  // label or identifier, a direct "close" or "chevronLeft" icon, or one marked `closesModal`.
  Q_INVOKABLE void guardTourExits(QQuickItem* root, bool on) const;

  // The text prompt: answered with the text or none. Without a mounted host it answers at once with
  // the default value. A request made while another is shown replaces it; the replaced caller gets none.
  void promptText(const PromptRequest& request, PromptAnswer answer);
  Q_INVOKABLE void promptText(const QVariantMap& request, const QJSValue& answer);
  Q_INVOKABLE void attachPromptHost() { ++promptHosts_; }
  Q_INVOKABLE void detachPromptHost();
  // A null or undefined text cancels.
  Q_INVOKABLE void answerPrompt(const QVariant& text);
  bool promptShown() const { return pending_.has_value(); }
  QVariantMap prompt() const;
  int promptSeq() const { return promptSeq_; }

 Q_SIGNALS:
  void keyboardChanged();
  void portalsChanged();
  void hostsChanged();
  void promptChanged();

 private:
  Overlays() = default;
  KeyboardClaim claim_;
  PortalKeys portals_;
  int zOrder_ = 0;
  QHash<QQuickWindow*, QPointer<QQuickItem>> layers_;
  int hostRevision_ = 0;
  int surfaceSeq_ = 0;
  int promptHosts_ = 0;
  int promptSeq_ = 0;
  struct Pending {
    PromptRequest request;
    PromptAnswer answer;
  };
  std::optional<Pending> pending_;
};

class OverlayLayer : public QQuickItem {
  Q_OBJECT
 public:
  explicit OverlayLayer(QQuickItem* parent = nullptr);
  ~OverlayLayer() override;

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  QPointer<QQuickWindow> window_;
};

class SheetMotion : public QObject {
  Q_OBJECT
  Q_PROPERTY(double offset READ offset NOTIFY offsetChanged)
  Q_PROPERTY(bool dragging READ dragging NOTIFY offsetChanged)
  // Off while the tour runs.
  Q_PROPERTY(bool enabled MEMBER enabled_ NOTIFY enabledChanged)
  // A release past the limits dismisses only while this holds; else the sheet springs back.
  Q_PROPERTY(bool dismissAllowed MEMBER dismissAllowed_ NOTIFY enabledChanged)
 public:
  explicit SheetMotion(QObject* parent = nullptr);
  double offset() const { return offset_; }
  bool dragging() const { return drag_.active(); }
  Q_INVOKABLE void press(double x, double y);
  Q_INVOKABLE void move(double x, double y);
  Q_INVOKABLE void release();
  Q_INVOKABLE void cancel();
  // Resting place at once, as when the sheet opens again.
  Q_INVOKABLE void rest();
  // Moves the spring on by dtMs; the frame timer calls it with the clock's step.
  void advance(double dtMs);

 Q_SIGNALS:
  void offsetChanged();
  void enabledChanged();
  void dismissRequested();

 private:
  void setOffset(double offset);
  void springBack();
  SheetDrag drag_;
  Spring spring_;
  QTimer frame_;
  QTimer restAfterDismiss_;
  double lastFrameMs_ = 0;
  double offset_ = 0;
  bool enabled_ = true;
  bool dismissAllowed_ = true;
};

// How content reaches the drag-to-dismiss gesture of the sheet it sits in (QML singleton
// "SheetPanContext"): the nearest enclosing item that offers one as its `sheetPan` property, which
// takes press, move, release and cancel in scene coordinates; null outside a sheet.
class SheetPanContext : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QObject* panFor(QQuickItem* item) const;
};

class KeyCapture : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  // Names: "escape", "enter", "backspace", "0" to "9", ".", ",".
  Q_PROPERTY(QStringList keys MEMBER keys_ NOTIFY keysChanged)
  Q_PROPERTY(bool claims MEMBER claims_ NOTIFY keysChanged)
 public:
  explicit KeyCapture(QQuickItem* parent = nullptr);
  ~KeyCapture() override;
  bool active() const { return active_; }
  void setActive(bool active);
  static QString keyName(const QKeyEvent& event);

 Q_SIGNALS:
  void activeChanged();
  void keysChanged();
  void pressed(const QString& key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void apply(QQuickWindow* window);
  bool active_ = false;
  bool claims_ = true;
  QStringList keys_;
  WindowKeyWatch watch_{this};
  int claimToken_ = 0;
};

class KeypadState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(QString readout READ readout NOTIFY textChanged)
  Q_PROPERTY(bool decimal READ decimal WRITE setDecimal NOTIFY optionsChanged)
  Q_PROPERTY(int maxLen READ maxLen WRITE setMaxLen NOTIFY optionsChanged)
  // -1: not given.
  Q_PROPERTY(int intDigits READ intDigits WRITE setIntDigits NOTIFY optionsChanged)
  Q_PROPERTY(int maxDecimals READ maxDecimals WRITE setMaxDecimals NOTIFY optionsChanged)
  Q_PROPERTY(bool replaceOnType READ replaceOnType WRITE setReplaceOnType NOTIFY optionsChanged)
 public:
  explicit KeypadState(QObject* parent = nullptr) : QObject(parent) {}
  QString text() const { return input_.text(); }
  QString readout() const { return input_.readout(); }
  bool decimal() const { return o_.decimal; }
  void setDecimal(bool on) { o_.decimal = on; applyOptions(); }
  int maxLen() const { return o_.maxLen; }
  void setMaxLen(int n) { o_.maxLen = n; applyOptions(); }
  int intDigits() const { return o_.intDigits.value_or(-1); }
  void setIntDigits(int n) { o_.intDigits = n < 0 ? std::nullopt : std::optional<int>(n); applyOptions(); }
  int maxDecimals() const { return o_.maxDecimals.value_or(-1); }
  void setMaxDecimals(int n) { o_.maxDecimals = n < 0 ? std::nullopt : std::optional<int>(n); applyOptions(); }
  bool replaceOnType() const { return o_.replaceOnType; }
  void setReplaceOnType(bool on) { o_.replaceOnType = on; applyOptions(); }
  Q_INVOKABLE void open(const QString& initial);
  Q_INVOKABLE void digit(int d);
  Q_INVOKABLE void point();
  Q_INVOKABLE void backspace();

 Q_SIGNALS:
  void textChanged();
  void optionsChanged();

 private:
  void applyOptions() {
    input_.setOptions(o_);
    Q_EMIT optionsChanged();
  }
  KeypadOptions o_;
  KeypadInput input_;
};

void registerOverlayTypes();

}  // namespace tq::kit
