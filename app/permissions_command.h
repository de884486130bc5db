// `sorvik --permissions [grant|deny|reset NAME|all]`: what stands for the phone's settings
// page on the desktop. Lists the stored answers, or changes them, in the device root.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace app {

// The permissions the application uses, in the order they are listed.
const std::vector<std::string>& declaredPermissions();

// `words` follow --permissions on the command line. 0 when done, 2 for words it does
// not understand, 1 when the answers cannot be written; the listing goes to `out`.
int permissionsCommand(const std::vector<std::string>& words, const std::filesystem::path& deviceRoot,
                       std::ostream& out, std::ostream& err);

}  // namespace app
