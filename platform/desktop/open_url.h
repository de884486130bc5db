// Hands an address to the system (xdg-open), never through a shell.
#pragma once

#include <string>

namespace desktop {

// Only http:, https:, mailto: and market: addresses and file: addresses of PDF files that
// exist are passed on; anything else is refused and logged. Returns whether a handler was started; its failure is
// logged later.
bool openAddress(const std::string& url);

// Logs the handlers that failed since the last call (called once per frame).
void logOpenFailures();

// Whether `url` is one we pass to the system.
bool isOpenableAddress(const std::string& url);

}  // namespace desktop
