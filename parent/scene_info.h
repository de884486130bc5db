// The information page "SceneInfo" behind the parental gate: the maker's links, a
// feedback e-mail with the version and the device filled in, and back to the settings.
#pragma once

#include <string>

#include "engine/component_registry.h"
#include "parent/parent_panel.h"

class SceneInfo : public ParentPanel {
 public:
  ENG_TYPE(SceneInfo)
  eng::Ref<eng::Button> ButtonVesk, ButtonFacebook, ButtonTwitter, ButtonInstagram, ButtonMail, ButtonKirna;

  void declare(eng::Fields& f) override;
  void start() override;

  void ButtonKirnaCb();
  void ButtonVeskCb();
  void ButtonFacebookCb();
  void ButtonTwitterCb();
  void ButtonInstagramCb();
  void ButtonMailCb();
  void afterClosing() override;

  // The text escaping of the feedback address: URL escaping with "%20" for spaces.
  static std::string escape(const std::string& str);
  // "mailto:" + the support address + the escaped subject and body.
  static std::string feedbackAddress();

 private:
  void openLink(const char* address);
};
