// What the desktop tells about itself: the operating system's description and the
// machine's model, for the app's information (the feedback e-mail carries them).
#pragma once

#include <string>

namespace desktop {

// PRETTY_NAME of os-release and the kernel's name, release and machine, e.g.
// "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64 x86_64".
std::string osDescription(const std::string& osRelease = "/etc/os-release");
// The DMI vendor and product name, e.g. "LENOVO 20L7S02M00"; "Desktop" when unknown.
std::string deviceModel(const std::string& dmiFolder = "/sys/class/dmi/id");
// The value of PRETTY_NAME in os-release text (quotes and backslash escapes removed).
std::string prettyName(const std::string& osReleaseText);

}  // namespace desktop
