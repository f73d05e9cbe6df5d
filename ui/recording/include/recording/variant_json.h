#pragma once
// A QML map as JSON (an empty object when it does not convert).

#include <QJsonDocument>
#include <QVariantMap>

#include "base/js_json.h"

namespace tq::recording {

inline Json jsonFromVariantMap(const QVariantMap& map) {
  try {
    return Json::parse(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact).toStdString());
  } catch (...) {
    return Json::object();
  }
}

}  // namespace tq::recording
