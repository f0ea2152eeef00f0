#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace mirelo::platform {

// Replaces `path` whole with `bytes`: readers find the old file or the new
// one, never a half-written one. The bytes go first to a sibling named after
// the target with the extension "tmp" and the process id, so two programs
// never share it; a failure removes it again, and one that a process which
// no longer runs left behind is removed by the next write of the target.
[[nodiscard]] SysResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mirelo::platform
