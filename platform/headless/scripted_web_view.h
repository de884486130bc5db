// The web view of headless runs. What the app asks of it goes into the trace as `webview`
// events (load, script, back, margins, visible); what the page does comes from script lines
// {"at":T,"webview":{"loaded":URL}|{"message":TEXT}|{"error":TEXT}}. A loaded page becomes
// the newest entry of the history (the same address again is a reload); back goes back
// while the history holds more than one page. {"answer":{"webview":{"available":false}}}
// makes a device without a web view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/services/web_view.h"
#include "platform/headless/runner.h"

namespace headless {

class ScriptedWebViews final : public eng::WebViews {
 public:
  static constexpr const char* USER_AGENT = "Mozilla/5.0 (X11; Linux x86_64) SorvikHeadless/1.0";
  explicit ScriptedWebViews(const Answers& answers) : answers_(answers) {}
  std::unique_ptr<eng::WebView> create(eng::WebView::Callbacks callbacks) override;
  // A script line's "webview" body, for the newest view still open.
  void pageEvent(const nlohmann::json& event, int line);

 private:
  class View;
  const Answers& answers_;
  // Shared with the views, which may outlive this service when a run ends on their scene.
  std::shared_ptr<std::vector<View*>> open_ = std::make_shared<std::vector<View*>>();
};

}  // namespace headless
