#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "run_cli.h"

namespace {

void write_stream(std::FILE* stream, std::string_view text) {
    // A closed stream must not stop the command: the write just fails.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away must not end an install half-way.
    mirelo::platform::ignore_broken_pipes();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    mirelo::cli::Console console{
        [](std::string_view text) { write_stream(stdout, text); },
        [](std::string_view text) { write_stream(stderr, text); },
    };
    return mirelo::cli::cli_main(std::move(arguments), console);
}
