// What the desktop's and the browser's runtime permissions share: the answers kept in the
// device root, the texts of the questions and of the settings page, and the walk of a
// request through its names. Requests are answered one at a time, in order; each name not
// answered at once is asked, the next when the last is answered, and the answers the user
// gave are kept together once all are in. A platform says which names need asking and
// asks (a dialog, the browser's prompt).
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/dialogs.h"
#include "engine/services/permissions.h"
#include "platform/permissions/permission_store.h"

namespace platform {

class DevicePermissions : public eng::Permissions {
 public:
  // `file` keeps the answers; `productName` goes into the questions; `declared` are the
  // permissions the app uses, in the order the settings page shows them.
  DevicePermissions(eng::Dialogs& dialogs, std::filesystem::path file, std::string productName,
                    std::vector<std::string> declared);

  void request(const std::vector<std::string>& names, const Done& done) override;

  static constexpr const char* devicePath = PermissionStore::devicePath;

 protected:
  using State = eng::PermissionState;
  // The answer to `name` without asking; nullopt when the user must be asked.
  virtual std::optional<State> answerNow(const std::string& name) = 0;
  // Asks the user; `answered` gets the answer, now or on a later frame, Unknown when no
  // question could be put (that decides nothing).
  virtual void ask(const std::string& name, std::function<void(State)> answered) = 0;

  // Keeps answers in the device root; a failure is logged, the answers then count for
  // this request only.
  void keep(const PermissionStore::Changes& changes);
  std::optional<State> kept(const std::string& name) const { return store_.answer(name); }

  std::string question(const std::string& name) const;
  static std::string label(const std::string& name);
  static std::string stateText(std::optional<State> s);

  eng::Dialogs& dialogs_;
  std::string productName_;
  std::vector<std::string> declared_;

 private:
  struct Request;
  void next();  // goes on with the front request until it waits or all are done

  PermissionStore store_;
  std::deque<std::shared_ptr<Request>> requests_;
  bool waiting_ = false;  // the front request waits for the user's answer
  bool walking_ = false;  // next() runs: an answer given at once does not start it again
};

}  // namespace platform
