/*
 * Turns the command line into StartOptions and builds the shared state from them. The token file
 * goes into the process environment, while the environment choice and the link go into the state.
 */
#include "app_state.h"

#include <fmt/format.h>

#include "platform/environment.h"
#include "product/product.h"

namespace mirelo::desktop {

StartOptions parse_start_options(const std::vector<std::string>& arguments) {
    StartOptions options;
    for (const auto& argument : arguments) {
        if (argument == "--staging") options.environment = EnvironmentChoice::staging;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The search ends at the first --token-file even when it is the last argument, and then no
        // file is named.
        if (arguments[i] == "--token-file") {
            if (i + 1 < arguments.size()) options.token_file = arguments[i + 1];
            break;
        }
    }
    for (const auto& argument : arguments) {
        if (auto link = parse_deep_link(argument)) {
            options.deep_link = std::move(link);
            break;
        }
    }
    return options;
}

Result<void> apply_start_options(const StartOptions& options) {
    // Without a file the environment is left as it is, including a variable set from outside.
    if (!options.token_file) return {};
    const auto name = fmt::format("{}_{}", product().env_prefix, "TOKEN_FILE");
    if (auto set = platform::set_environment_variable(name, *options.token_file); !set) {
        return std::unexpected(CoreError(std::move(set.error())).with_context("set " + name));
    }
    return {};
}

std::shared_ptr<AppState> make_app_state(const StartOptions& options, std::shared_ptr<Port> port,
                                         CoreServices services) {
    auto state = std::make_shared<AppState>(load_core_app(options.environment, std::move(services)), std::move(port));
    // Written without its lock, as nobody else holds the state yet.
    state->pending_deep_link = options.deep_link;
    return state;
}

}  // namespace mirelo::desktop
