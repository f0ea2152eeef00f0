#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/error.h"

namespace mirelo::platform {

// The free bytes of the volume that holds `path`, or would hold it: a path
// that does not exist yet is measured at its nearest existing parent.
[[nodiscard]] SysResult<std::uint64_t> free_space(const std::filesystem::path& path);

}  // namespace mirelo::platform
