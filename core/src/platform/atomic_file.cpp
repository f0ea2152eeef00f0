#include "platform/atomic_file.h"

#include <fmt/format.h>

#include "platform/fs.h"
#include "platform/process.h"

namespace mirelo::platform {

SysResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    auto folder = path.parent_path();
    if (!folder.empty()) {
        if (auto made = platform::create_directories(folder); !made) {
            return std::unexpected(std::move(made).error().with_context(fmt::format("create {}", folder.string())));
        }
    }

    auto temporary = path;
    temporary.replace_extension(fmt::format("tmp{}", current_process_id()));
    if (auto written = write_file_synced(temporary, bytes); !written) {
        return std::unexpected(std::move(written).error().with_context(fmt::format("write {}", temporary.string())));
    }

    // The target is only ever renamed over, so a failure before this point
    // leaves its old content intact.
    if (auto renamed = rename_replace(temporary, path); !renamed) {
        return std::unexpected(std::move(renamed).error().with_context(fmt::format("replace {}", path.string())));
    }

    // The new content is in place by now; a folder that cannot be flushed
    // only weakens durability and must not read as a failed replacement.
    (void)sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
    return {};
}

}  // namespace mirelo::platform
