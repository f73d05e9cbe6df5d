/*
 * Turns toast XML into its launch text, title, body, buttons and silence, and refuses it when the
 * launch or a button is not an activation text.
 */
#include <pugixml.hpp>

#include "notify_job/texts.h"
#include "notify_linux/toasts.h"

namespace tq::notify {

Result<ToastContent> parseToastXml(const std::string& xml) {
  pugi::xml_document doc;
  // parse_ws_pcdata keeps text made of blanks only, so a title of three spaces arrives as three
  // spaces.
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) return fail("toast text is not XML");
  const auto toast = doc.child("toast");
  if (!toast) return fail("toast text has no toast");
  ToastContent out;
  out.launch = toast.attribute("launch").value();
  if (!parseActivationUri(out.launch)) return fail("toast launch is not an activation text");
  const auto binding = toast.child("visual").child("binding");
  // The first text is the title, the second the body; further ones are ignored and missing ones
  // stay empty.
  auto text = binding.children("text").begin();
  if (text != binding.children("text").end()) {
    out.title = text->child_value();
    if (++text != binding.children("text").end()) out.body = text->child_value();
  }
  for (const auto& action : toast.child("actions").children("action")) {
    std::string activation = action.attribute("arguments").value();
    if (!parseActivationUri(activation)) return fail("toast button is not an activation text");
    out.buttons.emplace_back(std::move(activation), action.attribute("content").value());
  }
  // A missing audio element reads as an empty string, hence not silent.
  out.silent = std::string(toast.child("audio").attribute("silent").value()) == "true";
  return out;
}

}  // namespace tq::notify
