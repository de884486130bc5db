/*
 * Settles what the engine is told about the app, combining compiled-in settings with paths that
 * the command line may have moved.
 */
#include "app/app_info.h"

#include "sorvik/settings.h"

namespace app {

void fillAppInfo(CommandLine& c, const std::string& streamingAssets) {
  eng::AppInfo& app = c.run.engine.app;
  app.productName = sorvik::settings::productName;
  app.identifier = sorvik::settings::identifier;
  app.version = sorvik::settings::version;
#ifdef NDEBUG
  app.debug = false;
#else
  app.debug = true;
#endif
  app.streamingAssetsPath = !c.streamingAssets.empty() ? c.streamingAssets : streamingAssets;
  // Built from app.identifier, so it has to follow that assignment above.
  app.persistentDataPath = c.run.engine.deviceRoot + "/storage/emulated/0/Android/data/" + app.identifier + "/files";
}

}  // namespace app
