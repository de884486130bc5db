#pragma once
// Runtime permissions ("android.permission.CAMERA", ...), as a phone grants them.

#include <functional>
#include <string>
#include <vector>

namespace eng {

// Unknown: the platform gave no usable answer (a dismissed request, a name it does not know).
enum class PermissionState { Unknown, Denied, Granted, ShouldAsk };

class Permissions {
 public:
  using Done = std::function<void(const std::vector<PermissionState>&)>;
  virtual ~Permissions() = default;

  // The state now, without asking.
  virtual PermissionState state(const std::string& name) = 0;
  // One request for several permissions; `done` gets one result per name, in order, when the
  // user has answered (a script at once; a phone on a later frame).
  virtual void request(const std::vector<std::string>& names, const Done& done) = 0;
  // Opens the application's settings page of the system, where the user can grant or deny
  // each permission; the new states count from the next query.
  virtual void openSettings() = 0;
};

}  // namespace eng
