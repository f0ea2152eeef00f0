#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace mirelo::platform {

// Text values under keys of the current user's registry, a key being a path
// such as "Software\\Studio\\Program". On Linux the values live in one JSON
// file, registry.json in the user's configuration folder below `data_folder`
// (the product's data folder name): an object of key paths, each an object
// of value names and texts.

// The named value as stored, without trailing NUL characters; none when the
// key or the value is missing, the value is not text or it cannot be read.
std::optional<std::string> read_registry_text(std::string_view data_folder, std::string_view key,
                                              std::string_view value_name);

// Creates or opens the key and writes the values in order, each as text.
// With no values the key is only created or opened.
SysResult<void> write_registry_texts(std::string_view data_folder, std::string_view key,
                                     const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace mirelo::platform
