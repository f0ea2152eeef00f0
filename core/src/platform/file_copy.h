#pragma once

#include <filesystem>

#include "platform/error.h"

namespace mirelo::platform {

// Copies the regular file `from` to `to`, creating or truncating `to`, with
// the permission bits and the modification time (to the nanosecond) of
// `from`, and flushes the copy to the disk so that the original can go.
SysResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace mirelo::platform
