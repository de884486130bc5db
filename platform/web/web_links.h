// Addresses the app opens, handed to the browser: web addresses in a new tab, mail
// addresses to the mail program, store addresses to the store where the device has one
// (a phone's browser passes them on), PDF files of the program's own (the printable
// cards) in a tab of their own. Anything else is refused and logged, as on the desktop.
//
// Wired in by the browser program: its platform's openURL calls openAddress.
#pragma once

#include <string>

namespace web {

// Whether `url` is one the browser is given: http:, https:, mailto: and market: addresses
// without control characters, and file: addresses of PDF files in the program's files.
bool isOpenableAddress(const std::string& url);

// Returns whether the browser took it; a tab the browser blocked is logged as not opened.
// Call it from the frame that follows the user's tap: browsers open tabs only then.
bool openAddress(const std::string& url);

}  // namespace web
