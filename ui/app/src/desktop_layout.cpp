/*
 * Keeps the state of the desktop layout and stores it as one JSON record in a key-value store.
 * hydrate() reads the record field by field, replacing values it cannot use with defaults or
 * keeping the current ones, and then sets ready_. The saving setters go through save(), which
 * writes the whole record and emits changed. The open detail of each section lives in memory alone
 * and is not part of the record. The section and panel tables here are also what stored names are
 * checked against.
 */
#include "ui_app/desktop_layout.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/js_json.h"
#include "webview/key_value_store.h"

namespace tq::ui_app {
namespace {

nlohmann::ordered_json toJson(const QVariantMap& map) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QVariant& v = it.value();
    // Bool comes first because it also converts to double and would be saved as 1 or 0. Strings
    // are kept out of the number branch for the same reason: "12" must stay text.
    if (v.typeId() == QMetaType::Bool) out[it.key().toStdString()] = v.toBool();
    else if (v.canConvert<double>() && v.typeId() != QMetaType::QString) out[it.key().toStdString()] = v.toDouble();
    else if (v.isNull()) out[it.key().toStdString()] = nullptr;
    else out[it.key().toStdString()] = v.toString().toStdString();
  }
  return out;
}

// Reverses toJson for flat maps. Numbers come back as double, so 1 returns as 1.0; null, arrays
// and nested objects become an invalid QVariant; anything but an object gives an empty map.
QVariantMap fromJson(const nlohmann::json& j) {
  QVariantMap out;
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const QString key = QString::fromStdString(it.key());
    if (it->is_boolean()) out.insert(key, it->get<bool>());
    else if (it->is_number()) out.insert(key, it->get<double>());
    else if (it->is_string()) out.insert(key, QString::fromStdString(it->get<std::string>()));
    else out.insert(key, QVariant());
  }
  return out;
}

// Writes an empty string as null, which hydrate() reads back as empty.
nlohmann::ordered_json textOrNull(const QString& s) {
  return s.isEmpty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.toStdString());
}

}  // namespace

const QList<SectionRoute>& SECTION_ROUTES() {
  // The order is part of the behaviour: desktopShortcut picks an entry by digit, so moving a row
  // changes its shortcut.
  static const QList<SectionRoute> sections{
      {"Home", "Metronome", "metronome", ""},       {"Tuner", "Tuner", "tune", ""},
      {"Recording", "Play Along", "playalong", "dockPlay"}, {"Projects", "Recordings", "project", "dockTakes"},
      {"Piano", "Piano", "keyboard", ""},           {"Scores", "Scores", "score", "dockScores"},
      {"Journal", "Journal", "journal", "dockJournal"}, {"Stats", "Stats", "gauge", ""},
      {"Settings", "Settings", "gear", ""}};
  return sections;
}

bool isSectionRoute(const QString& name) {
  for (const SectionRoute& s : SECTION_ROUTES())
    if (s.route == name) return true;
  return false;
}

const QStringList& STUDIO_PANELS() {
  static const QStringList panels{"score", "recordings", "journal", "metronome"};
  return panels;
}

bool isStudioPanel(const QString& name) { return STUDIO_PANELS().contains(name); }

DesktopLayout::DesktopLayout(webview::KeyValueStore& storage, QObject* parent) : QObject(parent), storage_(storage) {}

void DesktopLayout::hydrate() {
  if (auto stored = storage_.get(DESKTOP_LAYOUT_KEY)) {
    // With exceptions turned off, malformed text gives a discarded value that is not an object,
    // and the current fields stay as they are.
    const nlohmann::json j = nlohmann::json::parse(stored->toStdString(), nullptr, false);
    if (j.is_object()) {
      // Treats a missing field and a null one alike. The pointer leads into j and is valid while j
      // lives.
      auto field = [&j](const char* name) -> const nlohmann::json* {
        auto it = j.find(name);
        return it == j.end() || it->is_null() ? nullptr : &*it;
      };
      // The two flags keep their current value when the field is missing or of the wrong type,
      // whereas section below falls back to Home.
      if (auto* v = field("sidebarCollapsed"); v && v->is_boolean()) sidebarCollapsed_ = v->get<bool>();
      if (auto* v = field("inspectorVisible"); v && v->is_boolean()) inspectorVisible_ = v->get<bool>();
      const nlohmann::json* s = field("section");
      section_ = s && s->is_string() && isSectionRoute(QString::fromStdString(s->get<std::string>()))
                     ? QString::fromStdString(s->get<std::string>())
                     : QStringLiteral("Home");
      if (auto* v = field("splitRatios")) splitRatios_ = fromJson(*v);
      if (auto* v = field("masterCollapsed")) masterCollapsed_ = fromJson(*v);
      const nlohmann::json* p = field("studioPanel");
      studioPanel_ = p && p->is_string() && isStudioPanel(QString::fromStdString(p->get<std::string>()))
                         ? QString::fromStdString(p->get<std::string>())
                         : QString();
      const nlohmann::json* id = field("studioPanelScoreId");
      studioPanelScoreId_ = id && id->is_string() ? QString::fromStdString(id->get<std::string>()) : QString();
      const nlohmann::json* h = field("studioWaveH");
      // Reset first, so a missing, zero, negative or non-numeric height clears the value.
      studioWaveH_.reset();
      if (h && h->is_number() && std::isfinite(h->get<double>()) && h->get<double>() > 0) studioWaveH_ = h->get<double>();
    }
  }
  // Set even when nothing was stored or the text was unusable, so a first run becomes ready too.
  ready_ = true;
  detail_.reset();
  detailBySection_.clear();
  Q_EMIT changed();
}

QString DesktopLayout::savedRecord() const {
  nlohmann::ordered_json j;
  j["sidebarCollapsed"] = sidebarCollapsed_;
  j["inspectorVisible"] = inspectorVisible_;
  j["section"] = section_.toStdString();
  j["splitRatios"] = toJson(splitRatios_);
  j["masterCollapsed"] = toJson(masterCollapsed_);
  j["studioPanel"] = textOrNull(studioPanel_);
  j["studioPanelScoreId"] = textOrNull(studioPanelScoreId_);
  j["studioWaveH"] = studioWaveH_ ? nlohmann::ordered_json(*studioWaveH_) : nlohmann::ordered_json(nullptr);
  return QString::fromStdString(toJsJson(j));
}

void DesktopLayout::save() {
  // A failed write leaves the layout in memory; the next saving action writes it whole again.
  (void)storage_.set(DESKTOP_LAYOUT_KEY, savedRecord());
  Q_EMIT changed();
}

void DesktopLayout::setSidebarCollapsed(bool value) {
  sidebarCollapsed_ = value;
  save();
}

void DesktopLayout::setInspectorVisible(bool value) {
  inspectorVisible_ = value;
  save();
}

void DesktopLayout::setSection(const QString& route) {
  section_ = route;
  // Brings back the detail last set for this section, or none. The route is stored unchecked;
  // hydrate() and restoredSection() reject unknown names later.
  auto it = detailBySection_.find(route);
  detail_ = it == detailBySection_.end() ? std::nullopt : std::optional<Detail>(*it);
  save();
}

void DesktopLayout::setDetail(const std::optional<Detail>& detail) {
  detail_ = detail;
  // Filed under the current section, so setSection must come first when both change. Details are
  // not in the record, hence changed is emitted without a save.
  if (detail) detailBySection_.insert(section_, *detail);
  else detailBySection_.remove(section_);
  Q_EMIT changed();
}

QVariantMap DesktopLayout::detailInfo() const {
  if (!detail_) return {};
  return {{"route", detail_->route}, {"params", detail_->params}};
}

void DesktopLayout::setSplitRatio(const QString& key, double ratio) {
  splitRatios_.insert(key, ratio);
  save();
}

double DesktopLayout::splitRatioFor(const QString& key, double fallback) const {
  bool ok = false;
  const double r = splitRatios_.value(key).toDouble(&ok);
  // Both ends are excluded: 0.3 is returned, while 0, 1, NaN, a missing key or text that is no
  // number gives the fallback.
  return ok && r > 0 && r < 1 ? r : fallback;
}

void DesktopLayout::setMasterCollapsed(const QString& key, bool value) {
  masterCollapsed_.insert(key, value);
  save();
}

void DesktopLayout::setStudioPanel(const QString& panel) {
  // An unknown name closes the panel: it becomes empty and is saved as null.
  studioPanel_ = isStudioPanel(panel) ? panel : QString();
  save();
}

void DesktopLayout::setStudioPanelScoreId(const QString& id) {
  studioPanelScoreId_ = id;
  save();
}

void DesktopLayout::storeStudioWaveH(const QVariant& height) {
  bool ok = false;
  const double h = height.toDouble(&ok);
  // Null, text that is no number, infinity and heights of zero or less all clear the stored
  // height. setStudioWaveH itself takes its value unchecked.
  setStudioWaveH(height.isValid() && !height.isNull() && ok && std::isfinite(h) && h > 0 ? std::optional<double>(h) : std::nullopt);
}

void DesktopLayout::setStudioWaveH(std::optional<double> height) {
  studioWaveH_ = height;
  save();
}

// Puts back both the open detail and the remembered ones without touching the section or writing
// to storage.
void DesktopLayout::restoreDetails(std::optional<Detail> detail, QMap<QString, Detail> bySection) {
  detail_ = std::move(detail);
  detailBySection_ = std::move(bySection);
  Q_EMIT changed();
}

QString DesktopLayout::restoredSection() const {
  return isSectionRoute(section_) ? section_ : QStringLiteral("Home");
}

QString DesktopLayout::pendingSectionRestore(bool desktop, const QStringList& routeNames) const {
  // A restore is offered just while the routes are exactly one Home; once something else has been
  // opened, the user's place is left alone. An empty result means there is nothing to go to.
  if (!desktop || routeNames != QStringList{"Home"}) return {};
  const QString section = restoredSection();
  return section == "Home" ? QString() : section;
}

}  // namespace tq::ui_app
