/*
 * Three recursive walks over a folder tree that differ in how they take failure. Measuring leaves
 * out what it cannot read, listing stops at the first error, and pruning gives up on the rest of
 * one folder but carries on with the others.
 */
#include "platform/tree.h"

#include <fmt/format.h>

#include "platform/fs.h"

namespace mirelo::platform {

// Errors lower the total instead of being reported: a folder that does not open counts as 0.
std::uint64_t dir_size(const std::filesystem::path& folder) {
    auto listing = DirectoryListing::open(folder);
    if (!listing) return 0;
    std::uint64_t total = 0;
    while (auto entry = listing->next()) {
        if (!*entry) break;
        const auto& path = **entry;
        auto own_type = link_type(path);
        if (!own_type) continue;
        if (*own_type == FileType::directory) {
            total += dir_size(path);
            continue;
        }
        // A link to a folder is not measured through.
        auto type = file_type(path);
        if (!type || *type == FileType::directory) continue;
        if (auto size = platform::file_size(path)) total += *size;
    }
    return total;
}

SysResult<void> list_files(const std::filesystem::path& folder, const std::filesystem::path& base,
                           std::vector<std::filesystem::path>& files) {
    auto listing = TRY(DirectoryListing::open(folder));
    while (auto entry = listing.next()) {
        auto path = TRY(std::move(*entry));
        auto type = TRY(link_type(path));
        if (type == FileType::directory) {
            TRY(list_files(path, base, files));
            continue;
        }
        // Worked out from the text alone: with base /a, /a/b/c becomes b/c; with base /a/x it
        // becomes ../b/c and is refused.
        auto relative = path.lexically_relative(base);
        if (relative.empty() || *relative.begin() == "..") {
            return std::unexpected(SystemError::from_kind(
                "list", ErrorKind::other, fmt::format("{} is not below {}", path.string(), base.string())));
        }
        // Paths appended before a later error stay in `files`.
        files.push_back(std::move(relative));
    }
    return {};
}

void prune_empty_dirs(const std::filesystem::path& folder) {
    if (auto listing = DirectoryListing::open(folder)) {
        while (auto entry = listing->next()) {
            if (!*entry) break;
            // Children go first, so a folder holding only empty folders is empty itself by the
            // time it is removed.
            if (is_real_folder(**entry)) prune_empty_dirs(**entry);
        }
    }
    // A folder that still holds something stays.
    (void)remove_directory(folder);
}

}  // namespace mirelo::platform
