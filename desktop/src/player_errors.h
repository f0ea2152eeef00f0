#pragma once

// The sentences a failed command answers the player with.

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/error.h"
#include "try.h"

namespace mirelo::desktop {

// NoSuchGame's own sentence; every other error as describe_error words it.
std::string error_text(const CoreError& error);
std::string user_message(const platform::SystemError& error);

// The id, or "Which game?".
Expected<std::string, std::string> require_game_id(std::optional<std::string> id);

}  // namespace mirelo::desktop
