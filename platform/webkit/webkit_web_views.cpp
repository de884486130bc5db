#include "platform/webkit/webkit_web_views.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "engine/log.h"

namespace webkit {

namespace {

constexpr const char* HANDLER = "sorvik";
// Pages send messages with sorvik.postMessage(text), whatever engine shows them.
constexpr const char* SHIM =
    "window.sorvik = {postMessage: function (m) {"
    " window.webkit.messageHandlers.sorvik.postMessage(String(m)); }};";
constexpr int MAX_ITERATIONS = 200;  // GTK work per frame, so a busy page cannot stall it

Display* xDisplay(GtkWidget* w) { return gdk_x11_display_get_xdisplay(gtk_widget_get_display(w)); }

// An answer the browser would save as a file rather than show: one sent as an attachment,
// or of a kind it cannot show.
bool isDownload(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  char* disposition = nullptr;
  if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = disposition && g_ascii_strcasecmp(disposition, "inline") != 0;
  g_free(disposition);
  return attachment;
}

}  // namespace

class WebViews::View final : public eng::WebView {
 public:
  View(WebViews& owner, Callbacks callbacks)
      : host_(owner.host_), hostSize_(owner.hostSize_), views_(owner.views_), callbacks_(std::move(callbacks)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    content_ = webkit_user_content_manager_new();
    g_signal_connect(content_, "script-message-received::sorvik", G_CALLBACK(onMessage), this);
    webkit_user_content_manager_register_script_message_handler(content_, HANDLER);
    WebKitUserScript* shim = webkit_user_script_new(SHIM, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, shim);
    webkit_user_script_unref(shim);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", owner.context_, "user-content-manager", content_, nullptr));
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminated), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    // A child of the app's window from the start: it moves with it, and no window
    // manager ever treats it as a window of its own.
    gtk_widget_realize(window_);
    XReparentWindow(xDisplay(window_), gdk_x11_window_get_xid(gtk_widget_get_window(window_)), host_, 0, 0);
    cancel_ = g_cancellable_new();
    owner.views_->push_back(this);
  }

  ~View() override {
    if (auto views = views_.lock()) std::erase(*views, this);
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, HANDLER);
    gtk_widget_destroy(window_);
    g_object_unref(content_);
  }

  void setMargins(int left, int top, int right, int bottom) override {
    margins_ = {left, top, right, bottom};
    place();
  }
  void show() override {
    place();
    gtk_widget_show(window_);
  }
  void hide() override { gtk_widget_hide(window_); }
  void load(const std::string& address) override { webkit_web_view_load_uri(view_, address.c_str()); }
  void evaluateJS(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, cancel_,
                                        onScriptDone, nullptr);
  }
  bool canGoBack() const override { return webkit_web_view_can_go_back(view_); }
  void goBack() override { webkit_web_view_go_back(view_); }
  std::string userAgent() const override {
    const gchar* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
    return ua ? ua : "";
  }

  // Lays the window out inside the host again when the host's size or the margins changed.
  void place() {
    const auto [w, h] = hostSize_();
    const int width = std::max(1, w - margins_[0] - margins_[2]), height = std::max(1, h - margins_[1] - margins_[3]);
    const std::array<int, 4> rect = {margins_[0], margins_[1], width, height};
    if (rect == placed_) return;
    placed_ = rect;
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    XMoveResizeWindow(xDisplay(window_), gdk_x11_window_get_xid(gtk_widget_get_window(window_)), rect[0], rect[1],
                      unsigned(width), unsigned(height));
  }

  // Events are kept until the pump hands them over, so that the app never runs inside a
  // GTK signal.
  void deliver() {
    auto events = std::move(events_);
    events_.clear();
    for (auto& [kind, text] : events) {
      const auto& f = kind == Kind::Message    ? callbacks_.message
                      : kind == Kind::Error    ? callbacks_.error
                      : kind == Kind::Loaded   ? callbacks_.loaded
                      : kind == Kind::Download ? callbacks_.download
                                               : callbacks_.failed;
      if (f) f(text);
    }
  }

  bool shows(const WebKitWebView* view) const { return view == view_; }
  void refusedDownload(const std::string& address) { events_.emplace_back(Kind::Download, address); }

 private:
  enum class Kind { Message, Error, Loaded, Download, Failed };

  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = value ? jsc_value_to_string(value) : nullptr;
    static_cast<View*>(self)->events_.emplace_back(Kind::Message, text ? text : "");
    g_free(text);
  }
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* self = static_cast<View*>(data);
    if (std::exchange(self->failedLoad_, false)) return;  // reported as an error
    const gchar* uri = webkit_web_view_get_uri(view);
    if (uri && *uri) self->events_.emplace_back(Kind::Loaded, uri);
  }
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<View*>(data);
    // A load that another load replaced did not fail.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      return FALSE;
    self->failedLoad_ = true;
    self->events_.emplace_back(Kind::Error, std::string(error->message) + " (" + (uri ? uri : "") + ")");
    // No error page of WebKit's own: it would be one more load, racing the one the app
    // makes in answer (the packed page), and the app says what went wrong itself.
    return TRUE;
  }
  // No page saves a file: what the browser would download is refused before a byte is written.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!isDownload(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    webkit_policy_decision_ignore(decision);
    static_cast<View*>(data)->refusedDownload(uri ? uri : "");
    return TRUE;
  }
  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page used too much memory"
                                                                         : "the browser engine stopped";
    static_cast<View*>(data)->events_.emplace_back(Kind::Failed, why);
  }
  static void onScriptDone(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      eng::log("WebView: a script in the page failed: " + eng::outsideText(error->message));
    if (error) g_error_free(error);
  }
  // The back key belongs to the app even while the pointer is over the page.
  static gboolean onKey(GtkWidget*, GdkEventKey* key, gpointer data) {
    if (key->keyval != GDK_KEY_Escape) return FALSE;
    auto* self = static_cast<View*>(data);
    Display* d = xDisplay(self->window_);
    for (int type : {KeyPress, KeyRelease}) {
      XKeyEvent e{};
      e.type = type;
      e.display = d;
      e.window = self->host_;
      e.root = DefaultRootWindow(d);
      e.time = CurrentTime;
      e.same_screen = True;
      e.keycode = XKeysymToKeycode(d, XK_Escape);
      XSendEvent(d, self->host_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    }
    XFlush(d);
    return TRUE;
  }

  unsigned long host_;
  Size hostSize_;
  // Shared with the service, which may go before the scene that holds this view.
  std::weak_ptr<std::vector<View*>> views_;
  Callbacks callbacks_;
  GtkWidget* window_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GCancellable* cancel_ = nullptr;
  std::array<int, 4> margins_{0, 0, 0, 0};
  std::array<int, 4> placed_{-1, -1, -1, -1};
  bool failedLoad_ = false;
  std::vector<std::pair<Kind, std::string>> events_;
};

WebViews::WebViews(unsigned long host, Size hostSize, std::string dataDir, std::string cacheDir)
    : host_(host), hostSize_(std::move(hostSize)), dataDir_(std::move(dataDir)), cacheDir_(std::move(cacheDir)) {}

WebViews::~WebViews() {
  if (!context_) return;
  g_signal_handlers_disconnect_by_data(context_, this);
  g_object_unref(context_);
}

bool WebViews::start(std::string* why) {
  if (started_) return true;
  if (!host_) {
    *why = "the window is not an X11 window";
    return false;
  }
  // Pages go into an X11 window; and the app's numbers are read the C way, whatever the
  // user's language.
  if (!gdk_display_get_default()) {  // else the dialogs started GTK already, the same way
    gdk_set_allowed_backends("x11");
    gtk_disable_setlocale();
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    *why = "GTK cannot open the display";
    return false;
  }
  // The browser's cookies stay inside the device folder, its caches where it is told.
  const std::filesystem::path root(dataDir_);
  const std::filesystem::path cache = cacheDir_.empty() ? root / "cache" : std::filesystem::path(cacheDir_);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", (root / "data").c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  g_signal_connect(context_, "download-started", G_CALLBACK(onDownload), this);
  started_ = true;
  return true;
}

// Downloads that skip the answer's check (a link marked "download", a file a script makes)
// are cancelled as they start, before a destination is chosen.
void WebViews::onDownload(void*, void* download, void* self) {
  auto* d = static_cast<WebKitDownload*>(download);
  WebKitURIRequest* request = webkit_download_get_request(d);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  g_signal_connect(d, "decide-destination", G_CALLBACK(+[](WebKitDownload* late, gchar*, gpointer) -> gboolean {
                     webkit_download_cancel(late);
                     return TRUE;
                   }),
                   nullptr);
  webkit_download_cancel(d);
  WebKitWebView* from = webkit_download_get_web_view(d);
  for (View* v : *static_cast<WebViews*>(self)->views_)
    if (v->shows(from)) {
      v->refusedDownload(uri ? uri : "");
      return;
    }
  eng::log("WebView: download refused: " + eng::outsideText(uri ? uri : ""));
}

std::unique_ptr<eng::WebView> WebViews::create(eng::WebView::Callbacks callbacks) {
  if (!started_) return nullptr;
  return std::make_unique<View>(*this, std::move(callbacks));
}

void WebViews::pump() {
  if (!started_) return;
  for (int i = 0; i < MAX_ITERATIONS && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  for (View* v : std::vector<View*>(*views_)) {
    if (std::find(views_->begin(), views_->end(), v) == views_->end()) continue;  // closed meanwhile
    v->place();
    v->deliver();
  }
}

}  // namespace webkit
