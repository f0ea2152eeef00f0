#include "local/log.h"

#include <fmt/format.h>
#include <cstdint>

#include "local/folders.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace mirelo {

namespace {

constexpr std::uint64_t rotation_limit = 524'288;

}  // namespace

std::string_view log_file_name() { return "launcher.log"; }

// Logging is best effort: a log that cannot be written never stops what is logged.
void append_log_to(const std::filesystem::path& log_file, std::string_view message) {
    (void)platform::create_directories(log_file.parent_path());

    if (auto size = platform::file_size(log_file); size && *size > rotation_limit) {
        auto rotated = log_file;
        rotated.replace_extension("log.old");
        // rename(2) replaces an older generation in one step.
        (void)platform::rename_replace(log_file, rotated);
    }

    auto line = fmt::format("[{}] {}\n", platform::wall_clock_seconds(), message);
    (void)platform::append_to_file(log_file, line);
}

std::filesystem::path log_path() { return data_folder() / log_file_name(); }

void append_log(std::string_view message) { append_log_to(log_path(), message); }

}  // namespace mirelo
