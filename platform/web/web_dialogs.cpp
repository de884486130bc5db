#include "platform/web/web_dialogs.h"

#include <emscripten.h>

#include <utility>

#include "engine/log.h"
#include "engine/trace.h"

namespace {
using Answer = eng::Dialog::Answer;

// The page's side: one <dialog> at a time; the answer waits in `answer` for the next
// pump. Texts go in as text, never as markup.
EM_JS(int, sorvik_dialog_show,
      (const char* title, const char* message, const char* positive, const char* negative, const char* neutral,
       int back),
      {
        if (typeof document == "undefined" || !document.body) return 0;
        var d = Module.sorvikDialog || (Module.sorvikDialog = {element : null, answer : 0, back : 0});
        if (!document.getElementById("sorvik-dialog-style")) {
          var style = document.createElement("style");
          style.id = "sorvik-dialog-style";
          // The app's palette (ink on cream, the green of going on) and its bold sans.
          style.textContent =
              ".sorvik-dialog{box-sizing:border-box;max-width:min(92vw,36em);max-height:90vh;overflow:auto;" +
              "padding:1.1em 1.3em;background:#fff6df;color:#2b2540;border:4px solid #2b2540;border-radius:20px;" +
              "box-shadow:0 6px 0 rgba(43,37,64,.28);font:bold 17px 'DejaVu Sans','Comic Neue',sans-serif;}" +
              ".sorvik-dialog[open].sorvik-fallback{position:fixed;inset:0;margin:auto;height:fit-content;z-index:10}" +
              ".sorvik-dialog::backdrop{background:rgba(29,26,43,.45)}" +
              ".sorvik-dialog h2{margin:0 0 .5em;font-size:1.2em}" +
              ".sorvik-dialog p{margin:0 0 1.1em;font-weight:normal;white-space:pre-wrap;overflow-wrap:anywhere}" +
              ".sorvik-dialog div{display:flex;flex-wrap:wrap;justify-content:flex-end;gap:.6em}" +
              ".sorvik-dialog button{font:inherit;min-height:48px;min-width:6em;padding:.3em 1.1em;" +
              "border:3px solid #2b2540;border-radius:14px;background:#fff;color:#2b2540;touch-action:manipulation}" +
              ".sorvik-dialog button.sorvik-positive{background:#5cc96a}" +
              ".sorvik-dialog button:focus-visible{outline:3px solid #3d8bfd;outline-offset:2px}";
          document.head.appendChild(style);
        }
        var el = document.createElement("dialog");
        el.className = "sorvik-dialog";
        el.setAttribute("aria-labelledby", "sorvik-dialog-title");
        var h = document.createElement("h2");
        h.id = "sorvik-dialog-title";
        h.textContent = UTF8ToString(title);
        var p = document.createElement("p");
        p.textContent = UTF8ToString(message);
        var row = document.createElement("div");
        var give = function(a) {
          if (d.element != el || d.answer) return;
          d.answer = a;
          if (el.open) el.close();
        };
        var positiveButton = null;
        // The positive answer last, where the desktop's dialogs put the one that goes on.
        [[negative, 2, ""], [neutral, 3, ""], [positive, 1, "sorvik-positive"]].forEach(function(b) {
          var label = UTF8ToString(b[0]);
          if (!label) return;
          var button = document.createElement("button");
          button.type = "button";
          button.textContent = label;
          button.className = b[2];
          button.dataset.answer = [ "", "positive", "negative", "neutral" ][b[1]];
          button.addEventListener(
              "click", function() { give(b[1]); });
          row.appendChild(button);
          if (b[1] == 1) positiveButton = button;
        });
        el.appendChild(h);
        el.appendChild(p);
        el.appendChild(row);
        // Escape and the browser's close request are the back key; the dialog stays unless
        // it has a back answer. Keys stop here so the app behind does not see them.
        el.addEventListener(
            "cancel", function(e) {
              e.preventDefault();
              if (back) give(back);
            });
        el.addEventListener(
            "keydown", function(e) {
              e.stopPropagation();
              if (e.key == "Escape") {
                e.preventDefault();
                if (back) give(back);
              }
            });
        el.addEventListener(
            "keyup", function(e) { e.stopPropagation(); });
        // A browser may close it without asking (a second back gesture): that is the back
        // answer too, and without one the dialog comes back.
        el.addEventListener(
            "close", function() {
              if (d.element != el || d.answer) return;
              if (back) return give(back);
              if (typeof el.showModal == "function") el.showModal();
              else el.setAttribute("open", "");
            });
        d.element = el;
        d.answer = 0;
        d.back = back;
        document.body.appendChild(el);
        if (typeof el.showModal == "function") {
          el.showModal();
        } else {
          el.classList.add("sorvik-fallback");
          el.setAttribute("open", "");
        }
        if (positiveButton) positiveButton.focus();
        return 1;
      });

EM_JS(int, sorvik_dialog_answer, (), {
  var d = Module.sorvikDialog;
  return d && d.element ? d.answer : 0;
});

// The back key from outside the dialog (the browser's back button): its back answer.
EM_JS(void, sorvik_dialog_back, (), {
  var d = Module.sorvikDialog;
  if (d && d.element && !d.answer && d.back) {
    d.answer = d.back;
    if (d.element.open) d.element.close();
  }
});

EM_JS(void, sorvik_dialog_remove, (), {
  var d = Module.sorvikDialog;
  if (!d || !d.element) return;
  if (d.element.open) d.element.close();
  d.element.remove();
  d.element = null;
  d.answer = 0;
});

const char* answerName(Answer a) {
  switch (a) {
    case Answer::Positive: return "positive";
    case Answer::Negative: return "negative";
    case Answer::Neutral: return "neutral";
    default: return "none";
  }
}

}  // namespace

namespace web {

Dialogs::~Dialogs() {
  if (!queue_.empty()) sorvik_dialog_remove();
}

bool Dialogs::show(const eng::Dialog& dialog) {
  queue_.push_back(dialog);
  if (queue_.size() > 1) return true;  // shown when those before it are answered
  if (present()) return true;
  queue_.pop_front();
  return false;
}

bool Dialogs::present() {
  eng::Dialog& d = queue_.front();
  // A back answer naming a button the dialog does not have would close it with nothing run.
  const bool backButton = d.back == Answer::Positive || (d.back == Answer::Negative && !d.negative.empty()) ||
                          (d.back == Answer::Neutral && !d.neutral.empty());
  if (!backButton) d.back = Answer::None;
  if (!sorvik_dialog_show(d.title.c_str(), d.message.c_str(), d.positive.c_str(), d.negative.c_str(), d.neutral.c_str(),
                          int(d.back))) {
    eng::log("dialog \"" + d.title + "\" could not be shown: no page to show it in");
    return false;
  }
  nlohmann::json shown = {{"title", d.title},
                          {"message", d.message},
                          {"positive", d.positive},
                          {"negative", d.negative},
                          {"back", answerName(d.back)}};
  if (!d.neutral.empty()) shown["neutral"] = d.neutral;
  eng::trace::emit("dialog", shown);
  return true;
}

void Dialogs::answered(Answer answer) {
  sorvik_dialog_remove();
  eng::Dialog d = std::move(queue_.front());
  queue_.pop_front();
  const std::function<void()>& f = answer == Answer::Positive   ? d.onPositive
                                   : answer == Answer::Negative ? d.onNegative
                                                                : d.onNeutral;
  // The callback may show the next dialog: it queues behind those already waiting.
  if (f) f();
}

void Dialogs::pump() {
  if (queue_.empty()) return;
  const int answer = sorvik_dialog_answer();
  if (answer < int(Answer::Positive) || answer > int(Answer::Neutral)) return;
  answered(Answer(answer));
  // The next waiting one goes up; one that cannot is dropped with its reason logged.
  while (!queue_.empty() && !present()) queue_.pop_front();
}

bool Dialogs::back() {
  if (queue_.empty()) return false;
  sorvik_dialog_back();
  return true;
}

}  // namespace web
