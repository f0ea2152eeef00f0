#include <cmath>

#include "app/install_road.h"
#include "commands.h"
#include "progress_line.h"

namespace mirelo::cli {

Result<void> install_command(CoreApp& core, const Game& game, bool verify, const std::optional<std::string>& build,
                             const Console& console) {
    // Made before any request, so the first line comes a second into the command.
    auto printer = std::make_shared<ProgressPrinter>(console.err);
    ProgressCallback progress = [printer](InstallProgress report) { printer->print(report); };
    auto outcome = TRY(run_install_road(core, game, verify ? InstallMode::verify : InstallMode::install,
                                        std::make_shared<InstallControl>(), progress, InstallChoices{build}));
    const auto& engine = outcome.engine;
    print_json(console, json::Object{
                            {"build", json::Value(engine.build)},
                            {"changedFiles", json::Value(engine.changed_files)},
                            {"downloadedBytes", json::Value(engine.downloaded_bytes)},
                            {"reusedBytes", json::Value(engine.reused_bytes)},
                            {"seconds",
                             std::isfinite(engine.seconds) ? json::Value(json::Number(engine.seconds)) : json::Value()},
                        });
    return {};
}

}  // namespace mirelo::cli
