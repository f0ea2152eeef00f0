#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "product/product.h"
#include "run_cli.h"

namespace {

void write_stream(std::FILE* stream, std::string_view text) {
    // A closed stream must not stop the command: the write just fails.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Only the build for the local studio has this: its tests fill a volume
// without filling the machine's disk. The player's program always asks the
// volume itself.
mirelo::InstallRoadServices install_services() {
    mirelo::InstallRoadServices services;
#ifdef MIRELO_FREE_SPACE_OVERRIDE
    auto text = mirelo::platform::environment_variable(mirelo::product().env_prefix + "_TEST_FREE_SPACE");
    std::uint64_t bytes = 0;
    if (text && std::from_chars(text->data(), text->data() + text->size(), bytes).ptr == text->data() + text->size() &&
        !text->empty()) {
        services.free_space = [bytes](const std::filesystem::path&) -> mirelo::platform::SysResult<std::uint64_t> {
            return bytes;
        };
    }
#endif
    return services;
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
    return mirelo::cli::cli_main(std::move(arguments), console, {}, install_services());
}
