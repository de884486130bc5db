// Hands an address to the system (xdg-open), never through a shell.
#pragma once

#include <filesystem>
#include <string>

namespace desktop {

// Only http:, https:, mailto: and market: addresses are passed on, file: addresses of PDF
// files that exist (the printable cards, for a viewer), and file: addresses of existing
// folders inside `openableFolder` (the gallery's pictures, for the file manager); anything
// else is refused and logged. Returns whether a handler was started; its failure
// is logged later.
bool openAddress(const std::string& url, const std::filesystem::path& openableFolder = {});

// Logs the handlers that failed since the last call (called once per frame).
void logOpenFailures();

// Whether `url` is one we pass to the system.
bool isOpenableAddress(const std::string& url, const std::filesystem::path& openableFolder = {});

}  // namespace desktop
