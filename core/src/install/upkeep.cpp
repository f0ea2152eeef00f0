#include "install/upkeep.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "install/folder_paths.h"
#include "install/journal.h"
#include "install/patch.h"
#include "install/record.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/tree.h"
#include "records/relative_path.h"

namespace mirelo {

namespace {

// Removes the emptied folders from `file`'s folder up to and without `top`.
void prune_up_to(const std::filesystem::path& top, std::filesystem::path file) {
    for (auto folder = file.parent_path(); folder != top && folder.native().size() > top.native().size();
         folder = folder.parent_path()) {
        auto removed = platform::remove_directory(folder);
        if (!removed && removed.error().kind != platform::ErrorKind::not_found) return;
    }
}

bool is_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto [path_at, folder_at] = std::mismatch(path.begin(), path.end(), folder.begin(), folder.end());
    return folder_at == folder.end() && path_at != path.end();
}

void add_manifest_files(const std::filesystem::path& folder, const std::optional<Manifest>& manifest,
                        std::set<std::filesystem::path>& files) {
    if (!manifest) return;
    for (const auto& file : manifest->files) {
        if (auto path = path_inside(folder, file.path)) files.insert(std::move(*path));
    }
}

// Where the newer build's files stand: those of the record and, while a swap
// is pending, those of the record it was to write.
std::set<std::filesystem::path> newer_build_files(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> files;
    add_manifest_files(folder, read_install_index(folder).manifest, files);
    if (auto journal = read_swap_journal(folder); journal && *journal) {
        add_manifest_files(folder, (*journal)->index.manifest, files);
    }
    return files;
}

// The newer build may have put a file where the earlier one had a folder, or
// the other way round; its own files in the way of `target` go. Anything else
// stays, and the move then fails.
void clear_newer_build_in_the_way(const std::filesystem::path& folder, const std::filesystem::path& target,
                                  const std::set<std::filesystem::path>& newer) {
    std::vector<std::filesystem::path> above;
    for (auto path = target.parent_path(); path.native().size() > folder.native().size(); path = path.parent_path()) {
        above.push_back(path);
    }
    for (auto path = above.rbegin(); path != above.rend(); ++path) {
        auto type = platform::link_type(*path);
        if (!type) break;
        if (*type == platform::FileType::directory) continue;
        if (newer.contains(*path)) (void)platform::remove_file(*path);
        break;
    }
    if (!platform::is_real_folder(target)) return;
    for (auto file = newer.upper_bound(target); file != newer.end() && is_below(*file, target); ++file) {
        (void)platform::remove_file(*file);
        prune_up_to(target.parent_path(), *file);
    }
}

}  // namespace

Result<void> rollback_to_previous(const std::filesystem::path& folder) {
    auto previous = previous_dir(folder);
    if (!platform::path_exists(previous))
        return std::unexpected(CoreError::message("there is no earlier build to go back to"));
    if (!platform::is_real_folder(folder / ".launcher") || !platform::is_real_folder(previous)) {
        return std::unexpected(CoreError::message(fmt::format("unsafe path in earlier build: {}", previous.string())));
    }
    std::vector<std::filesystem::path> files;
    TRY(platform::list_files(previous, previous, files));
    // Every destination is checked before the first file moves.
    std::vector<std::filesystem::path> targets;
    targets.reserve(files.size());
    for (const auto& relative : files) {
        auto target = path_inside(folder, relative.generic_string());
        if (!target) {
            return std::unexpected(
                CoreError::message(fmt::format("unsafe path in earlier build: {}", relative.generic_string())));
        }
        targets.push_back(std::move(*target));
    }
    auto newer = newer_build_files(folder);
    // A swap that stopped halfway is given up: replayed later, it would go on
    // over the restored files as if they were the ones it had moved in.
    TRY(platform::remove_file_if_exists(swap_journal_path(folder)));
    std::set<std::filesystem::path> restored_into;
    for (std::size_t index = 0; index < files.size(); ++index) {
        clear_newer_build_in_the_way(folder, targets[index], newer);
        TRY(platform::create_directories(targets[index].parent_path()));
        // Whatever still stands in the way makes the rename below fail.
        (void)platform::remove_file(targets[index]);
        TRY(platform::rename_replace(previous / files[index], targets[index]));
        restored_into.insert(targets[index].parent_path());
    }
    // The renames are on the disk before the record names the earlier build.
    for (const auto& restored : restored_into) TRY(platform::sync_directory(restored));
    // The record goes before `previous`: the other way round, a crash between
    // the two would leave the earlier build's files under the newer build's
    // record with nothing left to roll back. For the same reason a record
    // that cannot be replaced or deleted ends the rollback here. The earlier
    // record is copied, not moved, so a rollback cut short after this point
    // finds it again; without one the folder's build is unknown.
    auto earlier = previous_record_path(folder);
    if (platform::path_exists(earlier)) {
        auto text = TRY(platform::read_file(earlier));
        TRY(platform::write_file_atomic(install_index_path(folder), text));
    } else {
        TRY(platform::remove_file_if_exists(install_index_path(folder)));
    }
    TRY(platform::remove_tree(previous));
    // Left over, it only waits for the next swap to replace it.
    (void)platform::remove_file(earlier);
    return {};
}

void uninstall_folder(const std::filesystem::path& folder) {
    InstallIndex index = read_install_index(folder);
    std::vector<std::filesystem::path> removed;
    auto remove = [&](std::string_view relative) {
        // A path that leaves the folder or runs through a link is not ours to delete.
        auto path = path_inside(folder, relative);
        if (!path) return;
        // Uninstalling never fails: what cannot be deleted stays.
        (void)platform::remove_file(*path);
        removed.push_back(std::move(*path));
    };
    if (index.manifest) {
        for (const auto& file : index.manifest->files) remove(file.path);
    }
    // The record names the earlier build until a pending swap is done; what
    // that swap already moved into place has left the staging folder.
    if (auto journal = read_swap_journal(folder); journal && *journal) {
        for (const auto& relative : (*journal)->replace) {
            auto staged = path_inside(staging_dir(folder), relative);
            if (staged && !platform::path_exists(*staged)) remove(relative);
        }
    }
    (void)platform::remove_tree(folder / ".launcher");
    for (const auto& path : removed) prune_up_to(folder, path);
    // Still holding the player's files, the folder stays.
    (void)platform::remove_directory(folder);
}

bool has_previous_build(const std::filesystem::path& folder) {
    auto type = platform::file_type(previous_dir(folder));
    return type && *type == platform::FileType::directory;
}

bool files_match_manifest(const std::filesystem::path& folder, const Manifest& manifest) {
    for (const auto& file : manifest.files) {
        if (!is_safe_manifest_path(file.path)) return false;
        auto size = platform::file_size(join_manifest_path(folder, file.path));
        if (!size || *size != file.size) return false;
    }
    return true;
}

std::uint64_t chunk_store_size(const std::filesystem::path& folder) {
    auto store = chunk_store_dir(folder);
    if (!platform::path_exists(store)) return 0;
    return platform::dir_size(store);
}

Result<std::uint64_t> clear_chunk_store(const std::filesystem::path& folder) {
    auto store = chunk_store_dir(folder);
    if (!platform::path_exists(store)) return 0;
    std::uint64_t size = platform::dir_size(store);
    TRY(platform::remove_tree(store));
    return size;
}

}  // namespace mirelo
