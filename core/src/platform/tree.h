#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/error.h"

namespace mirelo::platform {

// Walks of a folder tree; they never enter a link to a folder.
std::uint64_t dir_size(const std::filesystem::path& folder);
// Appends the path relative to `base` of every entry below `folder` that is
// not a folder.
[[nodiscard]] SysResult<void> list_files(const std::filesystem::path& folder, const std::filesystem::path& base,
                                         std::vector<std::filesystem::path>& files);
// Deletes every empty folder below `folder`, deepest first, then `folder`
// itself when it is empty.
void prune_empty_dirs(const std::filesystem::path& folder);

}  // namespace mirelo::platform
