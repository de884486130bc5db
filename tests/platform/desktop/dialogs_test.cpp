// The desktop's native dialogs as a user answers them: SDL message boxes and GTK's
// dialogs on a virtual display, with Escape and Enter pressed through the XTest extension.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "box_user.h"
#include "platform/desktop/dialog_service.h"
#ifdef SORVIK_HAS_GTK_DIALOGS
#include "platform/gtk/gtk_dialogs.h"
#endif
#include "window_test.h"

namespace {

using Answer = eng::Dialog::Answer;

class DesktopDialogs : public desktop_test::WindowTest {};

struct Case {
  const char* name;
  bool negative, neutral;
  Answer back;
  const char* expected;  // the button that ends up pressed
  bool escapeIgnored;
};
const Case cases[] = {
    // The first-run notice: its other answer opens the browser, so Escape does nothing.
    {"no neutral answer", true, false, Answer::None, "positive", true},
    {"one-button notice", false, false, Answer::Positive, "positive", false},
    {"permission question", true, false, Answer::Negative, "negative", false},
    {"settings page", true, true, Answer::Neutral, "neutral", false},
};

eng::Dialog dialogFor(const Case& c, std::vector<std::string>& pressed) {
  eng::Dialog d;
  d.title = c.name;
  d.message = "Tekan Escape";
  d.positive = "Berikutnya";
  d.onPositive = [&] { pressed.push_back("positive"); };
  if (c.negative) {
    d.negative = "Baca Kebijakan Privasi";
    d.onNegative = [&] { pressed.push_back("negative"); };
  }
  if (c.neutral) {
    d.neutral = "Tutup";
    d.onNeutral = [&] { pressed.push_back("neutral"); };
  }
  d.back = c.back;
  return d;
}

}  // namespace

TEST_F(DesktopDialogs, EscapeGivesTheNeutralAnswerOrNothing) {
  desktop::DialogService service(platform_->dialogs());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pressed;
    desktop_test::BoxUser user(platform_->window());
    service.show(dialogFor(c, pressed));
    user.finish();
    if (!user.sawBox()) GTEST_SKIP() << "no message box could be shown (SDL's box needs the X core fonts)";
    EXPECT_EQ(pressed, std::vector<std::string>{c.expected});
    EXPECT_EQ(user.boxOutlivedEscape(), c.escapeIgnored);
  }
}

#ifdef SORVIK_HAS_GTK_DIALOGS
// GTK's dialogs answer Escape and Enter as the boxes do, while the frames go on behind.
TEST_F(DesktopDialogs, GtkDialogsAnswerAsTheBoxesWhileTheWindowKeepsDrawing) {
  gtk::Dialogs dialogs(platform_->x11Window());
  std::string why;
  if (!dialogs.start(&why)) GTEST_SKIP() << why;
  platform_->onFrame([&dialogs] { dialogs.pump(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pressed;
    desktop_test::BoxUser user(platform_->window());
    dialogs.show(dialogFor(c, pressed));
    EXPECT_TRUE(dialogs.open());
    int frames = 0;
    for (; !user.done(); ++frames) {
      ASSERT_TRUE(platform_->step(1.f / 60));
      usleep(5000);
    }
    platform_->step(1.f / 60);  // the answer's callback runs in the frame after
    ASSERT_TRUE(user.sawBox());
    EXPECT_EQ(pressed, std::vector<std::string>{c.expected});
    EXPECT_EQ(user.boxOutlivedEscape(), c.escapeIgnored);
    EXPECT_FALSE(dialogs.open());
    EXPECT_GT(frames, 20) << "the window drew on while the dialog was up";
  }

  // SIGTERM (SDL makes it a quit event) ends the run with a dialog up.
  std::vector<std::string> pressed;
  dialogs.show(dialogFor(cases[0], pressed));
  ASSERT_TRUE(platform_->step(1.f / 60));
  std::raise(SIGTERM);
  bool running = true;
  for (int i = 0; i < 10 && running; ++i) running = platform_->step(1.f / 60);
  EXPECT_FALSE(running);
  EXPECT_TRUE(pressed.empty());
}
#endif

// SDL's box does not wrap: a notice of one long line ran off both sides of the screen.
TEST(DialogText, LongLinesBreakAtSpacesAndKeepTheirOwnBreaks) {
  struct Case {
    const char* text;
    std::size_t columns;
    const char* expected;
  };
  const Case cases[] = {
      {"satu dua tiga", 8, "satu dua\ntiga"},
      {"satu dua tiga", 80, "satu dua tiga"},
      {"a https://example.com/privasi b", 10, "a\nhttps://example.com/privasi\nb"},  // a long word stays whole
      {"satu\n\ndua tiga", 5, "satu\n\ndua\ntiga"},                                  // own breaks kept
      {"édé édé", 7, "édé édé"},                                                     // characters, not bytes
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop::wrapLines(c.text, c.columns), c.expected) << c.text;
}
