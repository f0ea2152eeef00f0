#include "player_errors.h"

#include "base/describe_error.h"

namespace mirelo::desktop {

std::string error_text(const CoreError& error) {
    if (error.find<NoSuchGame>()) return display_text(NoSuchGame{});
    return describe_error(error);
}

std::string user_message(const platform::SystemError& error) {
    return error_text(CoreError(platform::SystemError(error)));
}

Expected<std::string, std::string> require_game_id(std::optional<std::string> id) {
    if (!id) return std::unexpected(std::string("Which game?"));
    return std::move(*id);
}

}  // namespace mirelo::desktop
