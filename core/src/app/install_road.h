#pragma once

// The road of an install, an update or a file check that both programs run:
// the checks, the channel, the signed manifest, the free-space rule, the
// engine, the prerequisites and the game's settings. The programs add only
// what is their own: the desktop its events, log lines and notification,
// the console its progress lines and printed result.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core_app.h"
#include "base/error.h"
#include "base/result.h"
#include "install/control.h"
#include "install/engine.h"
#include "install/progress.h"
#include "platform/error.h"
#include "platform/free_space.h"
#include "records/catalogue.h"

namespace mirelo {

enum class InstallMode {
    install,  // install or update to the channel's build
    verify,   // check every file of the build and repair what differs
};

// What the programs may ask beyond the game and the mode. The folder and the
// channel are the settings' (the console puts its --dir and --channel into
// core.settings before it calls).
struct InstallChoices {
    // A build of the channel to install instead of its current one. Its
    // manifest address is the channel's with "/manifests/{current}.json"
    // replaced; only the manifest's signature vouches for it, and the minimum
    // launcher version is not asked.
    std::optional<std::string> build;
};

// Free bytes of the volume that holds, or would hold, a path.
using FreeSpaceQuery = std::function<platform::SysResult<std::uint64_t>(const std::filesystem::path&)>;

// Where the road reaches the machine; tests put their own.
struct InstallRoadServices {
    FreeSpaceQuery free_space = [](const std::filesystem::path& path) { return platform::free_space(path); };
};

// What both programs report after a success.
struct InstallRoadOutcome {
    // build, changed_files (the repaired files of a verify), downloaded_bytes,
    // reused_bytes, seconds (may be non-finite: the programs print null).
    InstallOutcome engine;
    std::string channel;           // the channel id recorded as installed_channel
    std::filesystem::path folder;  // the game folder installed into

    friend bool operator==(const InstallRoadOutcome&, const InstallRoadOutcome&) = default;
};

// Runs the whole road for `game` (a copy the caller took from the catalogue)
// and saves the settings. The engine's reports, and one "prerequisites"
// report before that installer runs, go to `progress` as they come. The
// control's bandwidth limit is set from the settings before the engine
// starts; a null control means nobody pauses or cancels. A failing
// prerequisites installer does not fail the install. Until the settings are
// saved, a failure leaves them as they were; a failed save still leaves the
// new values in core.settings and the files in place. Blocking.
[[nodiscard]] Result<InstallRoadOutcome> run_install_road(CoreApp& core, const Game& game, InstallMode mode,
                                                          std::shared_ptr<InstallControl> control,
                                                          const ProgressCallback& progress,
                                                          const InstallChoices& choices = {},
                                                          const InstallRoadServices& services = {});

// The manifest address of `build` on a channel whose manifest for its
// current build lies at `manifest_url`.
std::string build_manifest_url(std::string_view manifest_url, std::string_view current_build, std::string_view build);

// Whether the road ended because the install was cancelled.
bool is_cancelled(const CoreError& error);

// The desktop program's log lines of an install.
std::string install_start_log_line(std::string_view game_id, InstallMode mode);
std::string install_done_log_line(std::string_view game_id, const InstallRoadOutcome& outcome);
// Carries the error's own message, without its causes.
std::string install_error_log_line(std::string_view game_id, const CoreError& error);

}  // namespace mirelo
