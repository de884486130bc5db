// The desktop's native dialogs as a user answers them: SDL message boxes on a virtual
// display, with Escape and Enter pressed on the box through the XTest extension.
#include <gtest/gtest.h>

#include "box_user.h"
#include "platform/desktop/dialog_service.h"
#include "window_test.h"

namespace {

using Answer = eng::Dialog::Answer;

class DesktopDialogs : public desktop_test::WindowTest {};

}  // namespace

TEST_F(DesktopDialogs, EscapeGivesTheNeutralAnswerOrNothing) {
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
  desktop::DialogService service(platform_->dialogs());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pressed;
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
    desktop_test::BoxUser user(platform_->window());
    service.show(d);
    user.finish();
    if (!user.sawBox()) GTEST_SKIP() << "no message box could be shown (SDL's box needs the X core fonts)";
    EXPECT_EQ(pressed, std::vector<std::string>{c.expected});
    EXPECT_EQ(user.boxOutlivedEscape(), c.escapeIgnored);
  }
}
