#pragma once

// The sentences a failed command answers the player with.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "platform/error.h"
#include "try.h"

namespace mirelo::desktop {

// A written sentence as it stands, NoSuchGame's own sentence, and every
// other error as describe_error words it.
std::string error_text(const CoreError& error);
std::string user_message(const platform::SystemError& error);

// The sentence a failed `command` answers the page with. Whatever the
// sentence leaves out of the error's causes goes to the log.
std::string command_error_text(std::string_view command, const CoreError& error);

// A command refused with a sentence written for the player.
inline std::unexpected<CoreError> refusal(std::string sentence) {
    return std::unexpected(CoreError::player_sentence(std::move(sentence)));
}

// The id, or "Which game?".
Result<std::string> require_game_id(std::optional<std::string> id);

}  // namespace mirelo::desktop
