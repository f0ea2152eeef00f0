#pragma once

#include <filesystem>
#include <string_view>

namespace mirelo {

// "launcher.log", the log's name in the data folder.
std::string_view log_file_name();

// Appends "[{seconds since 1970}] {message}\n" to `log_file`, creating its
// folder, and first moves a log larger than 512 KiB aside to
// "launcher.log.old". Never fails: the log must not stop the action it records.
void append_log_to(const std::filesystem::path& log_file, std::string_view message);

// "launcher.log" in the data folder; the file need not exist.
std::filesystem::path log_path();

// append_log_to the log in the data folder.
void append_log(std::string_view message);

}  // namespace mirelo
