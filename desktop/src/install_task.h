#pragma once

// Installing, updating or checking one game in the background, reported to
// the page as install-progress, then install-done or install-error.

#include <memory>
#include <string>

#include "app_state.h"
#include "command.h"
#include "install/progress.h"

namespace mirelo::desktop {

// Claims the installing slot, makes a fresh control and starts the task on a
// thread of its own; null once it runs. It does not wait for the install.
CommandResult start_install(AppState& state, const std::string& game_id, bool verify);

// The install-progress payload: the game id and the record's nine keys.
std::string install_progress_json(const std::string& game_id, const InstallProgress& progress);

}  // namespace mirelo::desktop
