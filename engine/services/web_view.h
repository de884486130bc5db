// An embedded web view: a browser page shown over part of the screen, with page-to-app
// messages. Pages send text to the app with `sorvik.postMessage(text)`; it arrives at the
// message callback.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace eng {

class WebView {
 public:
  struct Callbacks {
    std::function<void(const std::string& message)> message;
    std::function<void(const std::string& error)> error;     // a page failed to load
    std::function<void(const std::string& address)> loaded;  // a page finished loading
    // A page asked to save the file at `address`; the view refused it and saved nothing.
    std::function<void(const std::string& address)> download;
    // The view can show no pages any more (its browser engine did not start or ended);
    // the app should use the system browser instead.
    std::function<void(const std::string& reason)> failed;
  };
  virtual ~WebView() = default;

  // Screen pixels left uncovered at each edge.
  virtual void setMargins(int left, int top, int right, int bottom) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void load(const std::string& address) = 0;
  virtual void evaluateJS(const std::string& script) = 0;
  virtual bool canGoBack() const = 0;
  virtual void goBack() = 0;
  // The browser's user-agent text.
  virtual std::string userAgent() const = 0;
};

class WebViews {
 public:
  virtual ~WebViews() = default;
  // A hidden view, or null when this device cannot show pages in the app. Callbacks run
  // on the main loop, never inside another call to the view.
  virtual std::unique_ptr<WebView> create(WebView::Callbacks callbacks) = 0;
};

// The script that sends `text` to the app from inside a page.
std::string postMessageScript(const std::string& text);

}  // namespace eng
