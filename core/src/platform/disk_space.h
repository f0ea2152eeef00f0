#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/error.h"

namespace mirelo::platform {

// The bytes that the current user may still write on the volume holding
// `path`, which must exist.
SysResult<std::uint64_t> volume_free_bytes(const std::filesystem::path& path);

}  // namespace mirelo::platform
