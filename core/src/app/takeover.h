#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "platform/process.h"
#include "records/catalogue.h"
#include "records/settings.h"

namespace mirelo {

// Gives each catalogue game that the older launcher installed a per-game
// record: its folder and channel from the older launcher's settings file in
// the game's data folder. A game that already has a record, or whose folder
// holds no install, is left alone. Saves the settings when a game was
// adopted; every failure is absorbed, so a later run simply tries again.
void adopt_legacy_installs(Settings& settings, const Catalogue& catalogue);

// The older launcher's uninstaller from its uninstall entry, when it names a
// regular file; none otherwise.
std::optional<std::filesystem::path> legacy_uninstaller();

// Starts a program and waits for it, giving its exit code.
using ProcessRunner = std::function<platform::SysResult<int>(const platform::ProcessLaunch&)>;

// Runs the older launcher's uninstaller silently, keeping the game files,
// and waits for it. Blocks for as long as the uninstaller runs.
[[nodiscard]] Result<void> run_legacy_uninstaller();
[[nodiscard]] Result<void> run_legacy_uninstaller(const ProcessRunner& run);

}  // namespace mirelo
