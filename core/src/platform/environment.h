#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace mirelo::platform {

// The value of an environment variable that counts as set: it exists and its
// value is valid Unicode (UTF-8 here). An empty value counts as set.
std::optional<std::string> environment_variable(std::string_view name);

// Changes this process's environment, which started processes inherit. Not
// safe while another thread reads or changes the environment.
SysResult<void> set_environment_variable(std::string_view name, std::string_view value);
SysResult<void> remove_environment_variable(std::string_view name);

// `path` anchored to this process's working folder when it is relative.
SysResult<std::filesystem::path> absolute_path(const std::filesystem::path& path);

// The current user's local application-data folder, or "." when the system
// cannot give one.
std::filesystem::path local_app_data_folder();

// The current user's configuration folder, when the system gives one.
std::optional<std::filesystem::path> config_folder();

}  // namespace mirelo::platform
