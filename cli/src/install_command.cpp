#include <cmath>

#include "app/install_road.h"
#include "commands.h"
#include "progress_line.h"

namespace mirelo::cli {

Result<void> install_command(CoreApp& core, const Game& game, bool verify, const std::optional<std::string>& build,
                             const Console& console, const InstallRoadServices& services) {
    // Made before any request, so the first line comes a second into the command.
    auto printer = std::make_shared<ProgressPrinter>(console.err);
    ProgressCallback progress = [printer](InstallProgress report) { printer->print(report); };
    auto outcome = TRY(run_install_road(core, game, verify ? InstallMode::verify : InstallMode::install,
                                        std::make_shared<InstallControl>(), progress, InstallChoices{build}, services));
    const auto& engine = outcome.engine;
    // Filled member by member: g++ 12 at -O3 takes the list form for a read
    // of an uninitialized value.
    json::Object result;
    result.emplace("build", json::Value(engine.build));
    result.emplace("changedFiles", json::Value(engine.changed_files));
    result.emplace("downloadedBytes", json::Value(engine.downloaded_bytes));
    result.emplace("reusedBytes", json::Value(engine.reused_bytes));
    result.emplace("seconds",
                   std::isfinite(engine.seconds) ? json::Value(json::Number(engine.seconds)) : json::Value());
    print_json(console, std::move(result));
    return {};
}

}  // namespace mirelo::cli
