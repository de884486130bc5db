/*
 * Web views without a browser: what the application asks of a view becomes a trace event, and
 * script lines play the part of the page by running the view's callbacks. The views share a list
 * of those open, which each joins when constructed and leaves when destroyed. pageEvent() passes a
 * script line to the last view in that list.
 */
#include "platform/headless/scripted_web_view.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/trace.h"

namespace headless {
using nlohmann::json;

class ScriptedWebViews::View final : public eng::WebView {
 public:
  View(const std::shared_ptr<std::vector<View*>>& open, Callbacks callbacks)
      : open_(open), callbacks_(std::move(callbacks)) {
    open->push_back(this);
  }
  // The list holds plain pointers, so a view must take itself out before it goes. It refers to the
  // list weakly, and a view that outlives the list has nothing to leave.
  ~View() override {
    if (auto open = open_.lock()) std::erase(*open, this);
  }

  void setMargins(int left, int top, int right, int bottom) override {
    eng::trace::emit("webview", {{"margins", json::array({left, top, right, bottom})}});
  }
  void show() override { eng::trace::emit("webview", {{"visible", true}}); }
  void hide() override { eng::trace::emit("webview", {{"visible", false}}); }
  // Only traces the address; history_ and the loaded callback wait for a "loaded" script line.
  void load(const std::string& address) override { eng::trace::emit("webview", {{"load", address}}); }
  void evaluateJS(const std::string& script) override { eng::trace::emit("webview", {{"script", script}}); }
  bool canGoBack() const override { return history_.size() > 1; }
  void goBack() override {
    // The last entry is the current page, so going back needs two. From A, B it drops B and traces
    // A, without running the loaded callback.
    if (!canGoBack()) return;
    history_.pop_back();
    eng::trace::emit("webview", {{"back", history_.back()}});
  }
  std::string userAgent() const override { return USER_AGENT; }

  void event(const json& e, int line) {
    // A value that is not a string is passed on as its JSON text, so 5 becomes "5".
    auto text = [&](const char* key) { return e[key].is_string() ? e[key].get<std::string>() : e[key].dump(); };
    // Only the first key found is handled: a line with both "loaded" and "message" runs just the
    // loaded callback.
    if (e.contains("loaded")) {
      const std::string address = text("loaded");
      // Loading the current address again adds no entry, so after A, B, B a single goBack()
      // returns to A.
      if (history_.empty() || history_.back() != address) history_.push_back(address);
      if (callbacks_.loaded) callbacks_.loaded(address);
    } else if (e.contains("message")) {
      if (callbacks_.message) callbacks_.message(text("message"));
    } else if (e.contains("error")) {
      if (callbacks_.error) callbacks_.error(text("error"));
    } else if (e.contains("download")) {
      if (callbacks_.download) callbacks_.download(text("download"));
    } else {
      eng::log("script line " + std::to_string(line) + ": webview needs loaded, message, error or download");
    }
  }

 private:
  std::weak_ptr<std::vector<View*>> open_;
  Callbacks callbacks_;
  std::vector<std::string> history_;
};

std::unique_ptr<eng::WebView> ScriptedWebViews::create(eng::WebView::Callbacks callbacks) {
  const json& all = answers_.all();
  // Only an explicit false refuses the view; without the answer or its "available" key one is
  // created.
  if (all.contains("webview") && all["webview"].is_object() && all["webview"].value("available", true) == false)
    return nullptr;
  return std::make_unique<View>(open_, std::move(callbacks));
}

void ScriptedWebViews::pageEvent(const json& event, int line) {
  if (!event.is_object()) {
    eng::log("script line " + std::to_string(line) + ": webview needs an object");
    return;
  }
  if (open_->empty()) {
    eng::log("script line " + std::to_string(line) + ": no web view is open");
    return;
  }
  // With A opened before B, B gets the line; once B is destroyed, A does.
  open_->back()->event(event, line);
}

}  // namespace headless
