#include "platform/desktop/permissions.h"

namespace desktop {

eng::PermissionState Permissions::state(const std::string& name) { return kept(name).value_or(State::ShouldAsk); }

std::optional<eng::PermissionState> Permissions::answerNow(const std::string& name) {
  if (state(name) == State::Granted) return State::Granted;
  return std::nullopt;
}

void Permissions::ask(const std::string& name, std::function<void(State)> answered) {
  eng::Dialog d;
  d.title = "Izin";
  d.message = question(name);
  d.positive = "Izinkan";
  d.negative = "Tolak";
  d.onPositive = [answered] { answered(State::Granted); };
  // A refusal is asked again at the next request, as a phone does until the user ticks
  // "don't ask again", which this dialog does not offer.
  d.onNegative = [answered] { answered(State::ShouldAsk); };
  d.back = eng::Dialog::Answer::Negative;  // as a phone's back key: nothing granted
  if (!dialogs_.show(d)) answered(State::Unknown);
}

void Permissions::settingFor(std::size_t index) {
  if (index >= declared_.size()) return;
  const std::string name = declared_[index];
  eng::Dialog d;
  d.title = "Izin " + productName_;
  d.message = label(name) + ": " + stateText(kept(name)) + ".\n\n" + question(name);
  d.positive = "Izinkan";
  d.negative = "Tolak";
  d.neutral = "Biarkan";
  d.onPositive = [this, name, index] {
    keep({{name, State::Granted}});
    settingFor(index + 1);
  };
  d.onNegative = [this, name, index] {
    keep({{name, State::Denied}});
    settingFor(index + 1);
  };
  d.onNeutral = [this, index] { settingFor(index + 1); };
  d.back = eng::Dialog::Answer::Neutral;  // leaves the permission as it is
  dialogs_.show(d);
}

void Permissions::openSettings() { settingFor(0); }

}  // namespace desktop
