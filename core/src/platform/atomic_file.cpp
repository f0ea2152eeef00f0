#include "platform/atomic_file.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"

namespace mirelo::platform {

namespace {

// The temporary name of `path` for the process `id`: the target with the
// extension "tmp" and the id.
std::filesystem::path temporary_path(const std::filesystem::path& path, std::string_view id) {
    auto temporary = path;
    temporary.replace_extension(fmt::format("tmp{}", id));
    return temporary;
}

bool is_plain_file(const std::filesystem::path& path) {
    auto type = link_type(path);
    return type && *type == FileType::regular;
}

// A process killed while it wrote `path` leaves its temporary file behind;
// the next write of the same target takes it away. A file of a process that
// still runs may be that process's write in progress and stays.
void remove_stale_temporaries(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto prefix = temporary_path(path, "").filename().string();
    auto listing = DirectoryListing::open(folder.empty() ? std::filesystem::path(".") : folder);
    if (!listing) return;
    while (auto entry = listing->next()) {
        if (!*entry) return;
        auto name = (*entry)->filename().string();
        if (!name.starts_with(prefix)) continue;
        std::string_view digits = std::string_view(name).substr(prefix.size());
        std::uint32_t id = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) continue;
        if (id == current_process_id() || is_process_running(id)) continue;
        if (is_plain_file(**entry)) (void)remove_file(**entry);
    }
}

}  // namespace

SysResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    auto folder = path.parent_path();
    if (!folder.empty()) {
        if (auto made = platform::create_directories(folder); !made) {
            return std::unexpected(std::move(made).error().with_context(fmt::format("create {}", folder.string())));
        }
    }
    remove_stale_temporaries(path, folder);

    auto temporary = temporary_path(path, std::to_string(current_process_id()));
    if (auto written = write_file_synced(temporary, bytes); !written) {
        // Only a file: a folder of that name is not ours to remove.
        if (is_plain_file(temporary)) (void)remove_file(temporary);
        return std::unexpected(std::move(written).error().with_context(fmt::format("write {}", temporary.string())));
    }

    // The target is only ever renamed over, so a failure before this point
    // leaves its old content intact.
    if (auto renamed = rename_replace(temporary, path); !renamed) {
        (void)remove_file(temporary);
        return std::unexpected(std::move(renamed).error().with_context(fmt::format("replace {}", path.string())));
    }

    // The new content is in place by now; a folder that cannot be flushed
    // only weakens durability and must not read as a failed replacement.
    (void)sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
    return {};
}

}  // namespace mirelo::platform
