#pragma once
// A bridge to the operating system's own classes, as a phone's runtime offers them: a
// class's static method by name, and methods of the object it gives back.

#include <memory>
#include <stdexcept>
#include <string>

namespace eng {

// A call the system does not have, or one that failed; the text says which and why.
struct OsBridgeError : std::runtime_error {
  using runtime_error::runtime_error;
};

class OsObject {
 public:
  virtual ~OsObject() = default;
  // Calls a method without arguments that returns text. Throws OsBridgeError.
  virtual std::string callString(const std::string& method) = 0;
};

class OsBridge {
 public:
  virtual ~OsBridge() = default;
  // Calls a static method without arguments that returns an object. Throws OsBridgeError.
  virtual std::unique_ptr<OsObject> callStaticObject(const std::string& className, const std::string& method) = 0;
};

}  // namespace eng
