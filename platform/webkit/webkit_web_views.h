// Web views on WebKitGTK for the desktop window: each page is a GTK window made a child of
// the app's X11 window, placed by the view's margins, so it moves with the window and is
// laid out again when the window changes size. GTK's main context is pumped from the
// app's frame loop; page-to-app messages come through a script message handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/services/web_view.h"

namespace webkit {

class WebViews final : public eng::WebViews {
 public:
  using Size = std::function<std::pair<int, int>()>;
  // `host` is the X11 window the pages go into, `hostSize` its size in pixels now;
  // the browser keeps its data under `dataDir` and its caches under `cacheDir` (empty:
  // under `dataDir` too).
  WebViews(unsigned long host, Size hostSize, std::string dataDir, std::string cacheDir = {});
  ~WebViews() override;
  WebViews(const WebViews&) = delete;
  WebViews& operator=(const WebViews&) = delete;

  // Starts GTK and the browser's context; false with the reason when pages cannot be
  // shown here (no X11 window, no display GTK can open).
  bool start(std::string* why);
  std::unique_ptr<eng::WebView> create(eng::WebView::Callbacks callbacks) override;
  // Runs GTK's pending work, follows the host's size and hands the pages' events to the app.
  void pump();

  class View;

 private:
  static void onDownload(void* context, void* download, void* self);

  unsigned long host_;
  Size hostSize_;
  std::string dataDir_, cacheDir_;
  void* context_ = nullptr;  // WebKitWebContext
  bool started_ = false;
  std::shared_ptr<std::vector<View*>> views_ = std::make_shared<std::vector<View*>>();
};

}  // namespace webkit
