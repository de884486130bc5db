// Outside text in log lines: nothing a page or a file sends can start a line of its own
// or make a line without end.
#include <string>

#include <gtest/gtest.h>

#include "engine/log.h"

TEST(OutsideText, EscapesWhatCouldEndOrForgeALine) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ua=Mozilla/5.0 (X11)", "ua=Mozilla/5.0 (X11)"},
      {"x]\n[CUSTOM] ONFOUND", "x]\\n[CUSTOM] ONFOUND"},
      {"a\r\tb", "a\\r\\tb"},
      {"\x1b[2K\x7f", "\\x1b[2K\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"back\\nslash", "back\\\\nslash"},  // a literal backslash cannot pass for an escape
      {"kucing \u00e9\u732b\U0001f431", "kucing \u00e9\u732b\U0001f431"},
      {"next\u0085line\u2028sep\u2029par", "next\\u0085line\\u2028sep\\u2029par"},
      {"bad \xff\xc3(\xe2\x82 \xed\xa0\x80", "bad \\xff\\xc3(\\xe2\\x82 \\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(eng::outsideText(c.in), c.out) << c.in;
}

TEST(OutsideText, CutsLongTextAtAWholeCharacterAndSaysHowMuchWasLeft) {
  EXPECT_EQ(eng::outsideText(std::string(500, 'a')), std::string(500, 'a'));
  EXPECT_EQ(eng::outsideText(std::string(100000, 'a')), std::string(500, 'a') + "... (+99500 bytes)");
  // Neither an escape nor a character of several bytes is cut in two.
  EXPECT_EQ(eng::outsideText("abc\n", 4), "abc... (+1 bytes)");
  EXPECT_EQ(eng::outsideText("ab\u732b", 4), "ab... (+3 bytes)");
}
