#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirelo::cli {

// What one command line asks for.
struct CommandLine {
    std::optional<std::string> token_file;
    std::optional<std::string> dir;
    std::optional<std::string> channel;
    std::optional<std::string> build;
    std::optional<std::string> game;
    bool no_browser = false;
    bool staging = false;
    std::string command = "status";

    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// The arguments after the program's name. Each option takes the next
// argument whatever it is and only its first occurrence counts; the first
// word left is the command; anything else left is ignored. Never fails.
CommandLine parse_command_line(std::vector<std::string> arguments);

}  // namespace mirelo::cli
