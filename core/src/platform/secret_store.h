#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace mirelo::platform {

// The user's store of secrets (the Secret Service on Linux). An entry is
// found by its target name and user name alone, whoever wrote it. Secrets
// are UTF-8 text.

// The entry's secret, or none when there is no such entry.
SysResult<std::optional<std::string>> load_secret(std::string_view target, std::string_view user);

// Creates or replaces the entry; `label` is what the store shows for it.
SysResult<void> store_secret(std::string_view target, std::string_view user, std::string_view secret,
                             std::string_view label);

// Removes the entry; no entry is no error.
SysResult<void> delete_secret(std::string_view target, std::string_view user);

}  // namespace mirelo::platform
