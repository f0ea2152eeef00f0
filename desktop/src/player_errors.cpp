/*
 * Chooses the sentence a failed command shows the player, and logs the full chain of causes when
 * that sentence alone does not tell it.
 */
#include "player_errors.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/describe_error.h"
#include "local/log.h"

namespace mirelo::desktop {

std::string error_text(const CoreError& error) {
    // A written sentence wins even when NoSuchGame is among the causes.
    if (!error.written_sentence() && error.find<NoSuchGame>()) return display_text(NoSuchGame{});
    return describe_error(error);
}

std::string user_message(const platform::SystemError& error) {
    return error_text(CoreError(platform::SystemError(error)));
}

std::string command_error_text(std::string_view command, const CoreError& error) {
    std::string sentence = error_text(error);
    // Causes "a" and "b" are logged as "news error: a: b" for the command "news".
    auto causes = error.cause_texts();
    // A refusal the player reads whole has nothing more to keep.
    if (causes.size() != 1 || causes.front() != sentence) {
        append_log(fmt::format("{} error: {}", command, fmt::join(causes, ": ")));
    }
    return sentence;
}

Result<std::string> require_game_id(std::optional<std::string> id) {
    if (!id) return refusal("Which game?");
    return std::move(*id);
}

}  // namespace mirelo::desktop
