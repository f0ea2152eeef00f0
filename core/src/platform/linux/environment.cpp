#include "platform/environment.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "json/utf8.h"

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

std::optional<fs::path> home_folder() {
    if (auto home = environment_variable("HOME"); home && !home->empty()) return fs::path(*home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    std::string home = found->pw_dir;
    if (!json::is_valid_utf8(home)) return std::nullopt;
    return fs::path(home);
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
    if (!is_usable_name(name)) return std::nullopt;
    const char* value = ::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    std::string text = value;
    if (!json::is_valid_utf8(text)) return std::nullopt;
    return text;
}

SysResult<void> set_environment_variable(std::string_view name, std::string_view value) {
    if (!is_usable_name(name) || value.find('\0') != std::string_view::npos) {
        return std::unexpected(SystemError::from_code("setenv", EINVAL));
    }
    if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) {
        return std::unexpected(SystemError::from_code("setenv", errno));
    }
    return {};
}

SysResult<void> remove_environment_variable(std::string_view name) {
    if (!is_usable_name(name)) return std::unexpected(SystemError::from_code("unsetenv", EINVAL));
    if (::unsetenv(std::string(name).c_str()) != 0) return std::unexpected(SystemError::from_code("unsetenv", errno));
    return {};
}

fs::path local_app_data_folder() {
    if (auto folder = xdg_folder("XDG_DATA_HOME")) return *folder;
    if (auto home = home_folder()) return *home / ".local" / "share";
    return ".";
}

std::optional<fs::path> config_folder() {
    if (auto folder = xdg_folder("XDG_CONFIG_HOME")) return *folder;
    if (auto home = home_folder()) return *home / ".config";
    return std::nullopt;
}

}  // namespace mirelo::platform
