// The safety notice about augmented reality, shown when its scene starts.
#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/services/dialogs.h"

// Builds one dialog around the application's product name when the component starts and hands it
// to the engine's dialog service, keeping no state of its own.
class ShowInfoAR : public eng::Behaviour {
 public:
  ENG_TYPE(ShowInfoAR)
  void start() override { showInfoAR(); }

  void showInfoAR() {
    eng::Dialogs* dialogs = engine().services().dialogs;
    // With no dialog service the method returns before building any text, and no notice appears.
    if (!dialogs) return;
    const std::string& product = eng::Application::info().productName;
    eng::Dialog d;
    d.title = "Informasi fitur Augmented Reality";
    d.message = product + " menggunakan fitur Augmented Reality (AR).\n" +
                "Selalu dampingi putra-putri Anda dan waspadai bahaya fisik di dunia nyata saat menggunakan " + product;
    d.positive = "Ok, saya mengerti";
    // Both handlers are empty, so neither answer changes anything here.
    d.onPositive = [] {};
    d.onNegative = [] {};
    dialogs->show(d);
  }
};
ENG_REGISTER(ShowInfoAR);
