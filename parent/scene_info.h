// The information page "SceneInfo" behind the parental gate: the maker's links, a
// feedback e-mail with the version and the device filled in, the printable AR cards, and
// back to the settings.
#pragma once

#include <string>

#include "engine/component_registry.h"
#include "parent/parent_panel.h"

class SceneInfo : public ParentPanel {
 public:
  ENG_TYPE(SceneInfo)
  eng::Ref<eng::Button> ButtonVesk, ButtonFacebook, ButtonTwitter, ButtonInstagram, ButtonMail, ButtonKirna,
      ButtonKartu;

  void declare(eng::Fields& f) override;
  void start() override;

  void ButtonKirnaCb();
  void ButtonVeskCb();
  void ButtonFacebookCb();
  void ButtonTwitterCb();
  void ButtonInstagramCb();
  void ButtonMailCb();
  // Opens the printable sheet of the AR cards that comes with the program in the system's
  // viewer; says so when it is not there.
  void ButtonKartuCb();
  void afterClosing() override;

  // The text escaping of the feedback address: URL escaping with "%20" for spaces.
  static std::string escape(const std::string& str);
  // "mailto:" + the support address + the escaped subject and body.
  static std::string feedbackAddress();
  // The "file://" address of an absolute path, its bytes escaped as an address needs.
  static std::string fileAddress(const std::string& path);

 private:
  void openLink(const char* address);
};
