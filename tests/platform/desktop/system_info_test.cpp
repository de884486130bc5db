// The operating system's description and the machine's model as the feedback e-mail
// carries them, from os-release text and a DMI folder.
#include <gtest/gtest.h>

#include "platform/desktop/system_info.h"
#include "tests/support/files.h"

namespace fs = test_support::fs;

TEST(SystemInfo, PrettyNameIsReadAsAShellWord) {
  // Outside quotes a backslash escapes the space after it, single quotes come off whole, and
  // escaped double quotes inside double quotes stay as plain ones. A commented line does not
  // count, and text without the key gives an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'", "Fedora Linux 40 (Workstation Edition)"},
      {"PRETTY_NAME=Arch\\ Linux", "Arch Linux"},
      {"PRETTY_NAME=\"A \\\"quoted\\\" name\"", "A \"quoted\" name"},
      {"# PRETTY_NAME=\"commented\"\nID=x", ""},
      {"", ""},
  };
  for (auto [text, name] : cases) EXPECT_EQ(desktop::prettyName(text), name) << text;
}

TEST(SystemInfo, TheModelJoinsVendorAndProductAndSaysDesktopWhenUnknown) {
  test_support::TempDir temp;
  const fs::path& dir = temp.path();
  auto write = [&](const char* file, const char* text) { test_support::writeFile(dir / file, text); };
  // The folder is still empty here. The later writes build on what the earlier ones left, so the
  // order of the steps matters.
  EXPECT_EQ(desktop::deviceModel(dir.string()), "Desktop");
  write("product_name", "20L7S02M00\n");
  EXPECT_EQ(desktop::deviceModel(dir.string()), "20L7S02M00");
  write("sys_vendor", "LENOVO\n");
  EXPECT_EQ(desktop::deviceModel(dir.string()), "LENOVO 20L7S02M00");
  // This product already starts with the vendor, which must not be put in front a second time.
  write("product_name", "LENOVO ThinkPad\n");
  EXPECT_EQ(desktop::deviceModel(dir.string()), "LENOVO ThinkPad");
  // An os-release file that does not exist still has to give some description.
  EXPECT_FALSE(desktop::osDescription((dir / "none").string()).empty());
}
