#pragma once

// The command layer: the page calls a command by name with one JSON object
// of named arguments and gets one JSON value or one sentence for the player.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace mirelo::desktop {

struct AppState;

// A command's value as compact JSON text ("null" for commands without one).
// The text keeps the record's key order, which a json::Value would not.
struct JsonText {
    std::string text;
    friend bool operator==(const JsonText&, const JsonText&) = default;
};

// The value, or the sentence the page's promise is rejected with.
using CommandAnswer = std::expected<JsonText, std::string>;

// What a command's body returns: the value, or the error with its causes,
// which the command layer words for the page in one place.
using CommandResult = Result<JsonText>;

using Settle = std::function<void(CommandAnswer)>;

// Runs the command `name` with `args` and calls `settle` exactly once.
// Called by the shell on the main thread; it never waits. get_product,
// quit_app and notify_user settle before it returns; every other command
// runs on a thread of its own, which holds `state` for as long as it runs,
// and settles from that thread. An unknown name settles at once with
// "Command {} not found".
void invoke(const std::shared_ptr<AppState>& state, std::string name, json::Value args, Settle settle);

// The names of the command table, in its order.
const std::vector<std::string_view>& command_names();

}  // namespace mirelo::desktop
