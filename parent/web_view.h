// The store page "SceneStore": a web page shown in the app below a 146-pixel band with a
// reload and a close button. Pages of the maker's domain stay in the view; any other web
// page that finishes loading is also handed to the system browser. No page saves a file.
#pragma once

#include <memory>
#include <string>

#include "engine/audio.h"
#include "engine/component_registry.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/services/web_view.h"
#include "engine/ui.h"

// The scene object that carries the embedded view; the view goes with it.
class WebViewObject : public eng::Component {
 public:
  ENG_TYPE(WebViewObject)
  std::unique_ptr<eng::WebView> view;
};

class WebView : public eng::Behaviour {
 public:
  ENG_TYPE(WebView)
  static constexpr int BAND_HEIGHT = 146;  // at the canvas reference size
  static constexpr const char* RELOAD_SCRIPT = "location.reload();";

  std::string Url;         // "http..." or a page packed among the streaming assets
  std::string OfflineUrl;  // packed page shown when a page fails to load
  eng::Ref<eng::Button> ButtonReload;
  eng::Ref<eng::Button> ButtonClose;
  eng::Ref<eng::AudioSource> audioSource;
  eng::Ref<eng::Text> LblStatus;  // a line in the band for what the user should know

  WebView();
  void declare(eng::Fields& f) override;
  void start() override;
  void update() override;

  eng::Routine Start();
  void ButtonReloadCb();
  void ButtonCloseCb();
  void sTouch();
  void CallFromJS(const std::string& message);
  void CallOnError(const std::string& error);
  void CallOnLoaded(const std::string& address);
  void CallOnFailed(const std::string& reason);
  void CallOnDownload(const std::string& address);

  // True for an http(s) address whose host is the domain or one of its subdomains.
  static bool isMakerPage(const std::string& address, const std::string& domain);
  // Copies the packed page and its ".jpg" and ".js" companions from the streaming assets
  // into persistent storage; the copied page's "file://" address, or "" without one.
  static std::string copyPackedPage(const std::string& url);

  eng::WebView* view() const;

 private:
  void showPage(const std::string& address);
  void useSystemBrowser(const std::string& why);
  void status(const std::string& text);
  void followScreen();

  bool offlineShown_ = false;
  bool systemBrowser_ = false;
  std::string address_;  // the page asked for last
  int marginTop_ = -1;
  eng::Ref<WebViewObject> holder_;
};
