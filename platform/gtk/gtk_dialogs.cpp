#include "platform/gtk/gtk_dialogs.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "engine/log.h"

#undef None  // Xlib's, which would hide Answer::None

namespace gtk {

namespace {
using Answer = eng::Dialog::Answer;
constexpr int MaxIterations = 200;  // GTK work per frame, so nothing can stall the loop
}  // namespace

struct Dialogs::Shown {
  Dialogs* owner = nullptr;
  eng::Dialog dialog;
  GtkWidget* window = nullptr;
  bool closed = false;  // answered; destroyed at the end of the pump
};

namespace {

void answer(Dialogs::Shown& s, Answer a, std::vector<std::function<void()>>& answers) {
  if (s.closed || a == Answer::None) return;
  s.closed = true;
  gtk_widget_hide(s.window);
  const eng::Dialog& d = s.dialog;
  const std::function<void()>& f = a == Answer::Positive   ? d.onPositive
                                   : a == Answer::Negative ? d.onNegative
                                                           : d.onNeutral;
  if (f) answers.push_back(f);
}

// Long words (an address) break where they must instead of widening the dialog.
void wrapLabels(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) {
    gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(w), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(w), 60);
  } else if (GTK_IS_CONTAINER(w)) {
    gtk_container_foreach(
        GTK_CONTAINER(w), [](GtkWidget* child, gpointer) { wrapLabels(child); }, nullptr);
  }
}

}  // namespace

Dialogs::Dialogs(unsigned long host) : host_(host) {}

Dialogs::~Dialogs() {
  for (auto& s : shown_) gtk_widget_destroy(s->window);
  if (hostWindow_) g_object_unref(hostWindow_);
}

bool Dialogs::start(std::string* why) {
  if (started_) return true;
  if (!host_) {
    *why = "the window is not an X11 window";
    return false;
  }
  // The same set-up as the web view's, whichever starts GTK first.
  gdk_set_allowed_backends("x11");
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    *why = "GTK cannot open the display";
    return false;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) {
    *why = "GTK's display is not X11";
    return false;
  }
  hostWindow_ = gdk_x11_window_foreign_new_for_display(display, host_);
  if (!hostWindow_) {
    *why = "the app's window is not known to GTK";
    return false;
  }
  started_ = true;
  return true;
}

bool Dialogs::open() const {
  return std::any_of(shown_.begin(), shown_.end(), [](const auto& s) { return !s->closed; });
}

void Dialogs::raise() {
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
    if (!(*it)->closed) return gtk_window_present(GTK_WINDOW((*it)->window));
}

bool Dialogs::show(const eng::Dialog& d) {
  if (!started_) {
    eng::log("dialog \"" + d.title + "\" could not be shown: GTK is not started");
    return false;
  }
  auto s = std::make_unique<Shown>();
  s->owner = this;
  s->dialog = d;
  // The title heads the dialog (its title bar stays empty, as the desktop's message
  // dialogs have it), the message below.
  GtkWidget* w =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", d.title.c_str());
  s->window = w;
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(w), "%s", d.message.c_str());
  wrapLabels(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(w)));
  // The positive answer last, where the desktop puts the one that goes on.
  if (!d.negative.empty()) gtk_dialog_add_button(GTK_DIALOG(w), d.negative.c_str(), int(Answer::Negative));
  if (!d.neutral.empty()) gtk_dialog_add_button(GTK_DIALOG(w), d.neutral.c_str(), int(Answer::Neutral));
  GtkWidget* positive = gtk_dialog_add_button(GTK_DIALOG(w), d.positive.c_str(), int(Answer::Positive));
  gtk_dialog_set_default_response(GTK_DIALOG(w), int(Answer::Positive));

  Shown* self = s.get();
  g_signal_connect(w, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                     auto* shown = static_cast<Shown*>(data);
                     const bool button = response == int(Answer::Positive) || response == int(Answer::Negative) ||
                                         response == int(Answer::Neutral);
                     // Anything else (GTK's own close) is the back key's answer.
                     answer(*shown, button ? Answer(response) : shown->dialog.back, shown->owner->answers_);
                   }),
                   self);
  // Escape and the window manager's close come here: the dialog stays unless the back
  // answer closes it.
  g_signal_connect(w, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* shown = static_cast<Shown*>(data);
                     answer(*shown, shown->dialog.back, shown->owner->answers_);
                     return TRUE;
                   }),
                   self);
  gtk_widget_realize(w);
  gdk_window_set_transient_for(gtk_widget_get_window(w), static_cast<GdkWindow*>(hostWindow_));
  gtk_widget_show_all(w);
  // Over the middle of the app's window, also where no window manager places it.
  int x = 0, y = 0, width = 0, height = 0;
  auto* host = static_cast<GdkWindow*>(hostWindow_);
  gdk_window_get_origin(host, &x, &y);
  const int hw = gdk_window_get_width(host), hh = gdk_window_get_height(host);
  gtk_window_get_size(GTK_WINDOW(w), &width, &height);
  gtk_window_move(GTK_WINDOW(w), x + std::max(0, (hw - width) / 2), y + std::max(0, (hh - height) / 2));
  gtk_widget_grab_focus(positive);
  gtk_window_present(GTK_WINDOW(w));
  shown_.push_back(std::move(s));
  return true;
}

void Dialogs::pump() {
  if (!started_) return;
  for (int i = 0; i < MaxIterations && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  std::erase_if(shown_, [](const std::unique_ptr<Shown>& s) {
    if (s->closed) gtk_widget_destroy(s->window);
    return s->closed;
  });
  // A callback may show the next dialog.
  auto answers = std::move(answers_);
  answers_.clear();
  for (auto& f : answers) f();
}

}  // namespace gtk
