#include "command_line.h"

#include <algorithm>
#include <string_view>

namespace mirelo::cli {

namespace {

using Arguments = std::vector<std::string>;

// Removes the first `word` and the argument after it, which is its value;
// a word with nothing after it is removed and counts as absent.
std::optional<std::string> take_option(Arguments& arguments, std::string_view word) {
    auto found = std::find(arguments.begin(), arguments.end(), word);
    if (found == arguments.end()) return std::nullopt;
    found = arguments.erase(found);
    if (found == arguments.end()) return std::nullopt;
    std::string value = std::move(*found);
    arguments.erase(found);
    return value;
}

bool take_flag(Arguments& arguments, std::string_view word) {
    auto found = std::find(arguments.begin(), arguments.end(), word);
    if (found == arguments.end()) return false;
    arguments.erase(found);
    return true;
}

}  // namespace

CommandLine parse_command_line(Arguments arguments) {
    CommandLine line;
    // The order matters: an earlier option may take a later one's word as
    // its value.
    line.token_file = take_option(arguments, "--token-file");
    line.dir = take_option(arguments, "--dir");
    line.channel = take_option(arguments, "--channel");
    line.build = take_option(arguments, "--build");
    line.game = take_option(arguments, "--game");
    line.no_browser = take_flag(arguments, "--no-browser");
    line.staging = take_flag(arguments, "--staging");
    if (!arguments.empty()) line.command = std::move(arguments.front());
    return line;
}

}  // namespace mirelo::cli
