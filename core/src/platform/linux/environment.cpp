/*
 * Reads and changes the process environment and derives the user's data and configuration folders
 * from it. Names pass one check before they reach the C library, and a value that is not valid
 * UTF-8 reads as unset. The folder lookups take the XDG variable first and fall back to a path
 * below HOME.
 */
#include "platform/environment.h"

#include <stdlib.h>

#include <cerrno>

#include "json/utf8.h"
#include "platform/linux/descriptor.h"

namespace mirelo::platform {

namespace {

namespace fs = std::filesystem;

// setenv refuses these; a NUL would silently cut the name or value short.
bool is_usable_name(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// A folder variable of the XDG base-directory rules: set, not empty and
// absolute; anything else is ignored.
std::optional<fs::path> xdg_folder(std::string_view name) {
    auto value = environment_variable(name);
    if (!value || value->empty()) return std::nullopt;
    fs::path folder(*value);
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

// HOME as the shell's "~" reads it; unset or empty gives none.
std::optional<fs::path> home_folder() {
    auto home = environment_variable("HOME");
    if (!home || home->empty()) return std::nullopt;
    return fs::path(*home);
}

}  // namespace

SysResult<fs::path> absolute_path(const fs::path& path) {
    if (path.is_absolute()) return path;
    std::error_code error;
    // The error_code form reports a failure instead of throwing. The path is not resolved, so it
    // need not exist.
    auto anchored = fs::absolute(path, error);
    if (error) return posix::fail("getcwd", error.value(), path);
    return anchored;
}

std::optional<std::string> environment_variable(std::string_view name) {
    if (!is_usable_name(name)) return std::nullopt;
    const char* value = ::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    // Copied at once: the pointer leads into the environment itself, where a later change could
    // overwrite the text.
    std::string text = value;
    if (!json::is_valid_utf8(text)) return std::nullopt;
    return text;
}

SysResult<void> set_environment_variable(std::string_view name, std::string_view value) {
    if (!is_usable_name(name) || value.find('\0') != std::string_view::npos) {
        return std::unexpected(SystemError::from_code("setenv", EINVAL));
    }
    // The 1 replaces a value already set. The string copies supply the closing NUL that a
    // string_view may lack.
    if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) {
        return std::unexpected(SystemError::from_code("setenv", errno));
    }
    return {};
}

SysResult<void> remove_environment_variable(std::string_view name) {
    if (!is_usable_name(name)) return std::unexpected(SystemError::from_code("unsetenv", EINVAL));
    // Removing a variable that is not set succeeds.
    if (::unsetenv(std::string(name).c_str()) != 0) return std::unexpected(SystemError::from_code("unsetenv", errno));
    return {};
}

fs::path local_app_data_folder() {
    // With XDG_DATA_HOME set to the relative "data" and HOME to /home/a, the result is
    // /home/a/.local/share.
    if (auto folder = xdg_folder("XDG_DATA_HOME")) return *folder;
    if (auto home = home_folder()) return *home / ".local" / "share";
    return ".";
}

std::optional<fs::path> config_folder() {
    if (auto folder = xdg_folder("XDG_CONFIG_HOME")) return *folder;
    if (auto home = home_folder()) return *home / ".config";
    // Unlike the data folder there is no "." to fall back on, so callers must handle none.
    return std::nullopt;
}

}  // namespace mirelo::platform
