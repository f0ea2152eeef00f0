#include "platform/free_space.h"

#include "platform/disk_space.h"
#include "platform/fs.h"

namespace mirelo::platform {

SysResult<std::uint64_t> free_space(const std::filesystem::path& path) {
    auto nearest = path.empty() ? std::filesystem::path(".") : path;
    while (!file_type(nearest)) {
        auto parent = nearest.parent_path();
        // A relative path with no existing part lies below the working folder.
        if (parent.empty() && nearest.is_relative() && nearest != ".") parent = ".";
        if (parent.empty() || parent == nearest) break;
        nearest = std::move(parent);
    }
    return volume_free_bytes(nearest);
}

}  // namespace mirelo::platform
