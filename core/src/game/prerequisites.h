#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "records/catalogue.h"

namespace mirelo {

// The build's prerequisites installer when it names one and that is a
// regular file below `folder` (links followed); else none.
std::optional<std::filesystem::path> prerequisites_path(const Game& game, const std::filesystem::path& folder);

// The installer's exit codes that mean it is done: success, another version
// already installed, success with a restart to come.
bool is_prerequisites_done(std::uint32_t exit_code);

// Runs the installer once per folder, silently, and waits for it. True when
// it ran; false when there is none or ".launcher/prereqs-done" says it ran
// before. The marker is written only after a done exit code, so a failed
// run is tried again after the next install of the folder.
[[nodiscard]] Result<bool> run_prerequisites(const Game& game, const std::filesystem::path& folder);

}  // namespace mirelo
