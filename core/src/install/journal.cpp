#include "install/journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/atomic_file.h"
#include "platform/fs.h"

namespace mirelo {

namespace {

struct SwapPath {
    std::filesystem::path target;
    std::filesystem::path staged;
    std::filesystem::path aside;
    bool is_replaced = false;
    // A removed path that a replaced path lies below: the new build needs a
    // folder where the old one had a file.
    bool holds_replaced = false;
    std::vector<std::size_t> removed_above;  // such paths above a replaced one, by plan index
};

CoreError unsafe(std::string_view what) {
    return CoreError::message(fmt::format("unsafe path in swap journal: {}", what));
}

// Every path of the journal, checked, in the order the apply works through them.
Result<std::vector<SwapPath>> plan_swap(const std::filesystem::path& folder, const Journal& journal) {
    auto staging = staging_dir(folder);
    auto previous = previous_dir(folder);
    for (const auto& engine_folder : {folder / ".launcher", staging, previous}) {
        if (!platform::is_real_folder_or_missing(engine_folder)) return std::unexpected(unsafe(engine_folder.string()));
    }
    std::vector<SwapPath> plan;
    plan.reserve(journal.replace.size() + journal.remove.size());
    auto add = [&](const std::string& relative) -> Result<void> {
        auto target = path_inside(folder, relative);
        auto staged = path_inside_engine_folder(staging, relative);
        auto aside = path_inside_engine_folder(previous, relative);
        if (!target || !staged || !aside) return std::unexpected(unsafe(relative));
        plan.push_back({std::move(*target), std::move(*staged), std::move(*aside), false, false, {}});
        return {};
    };
    for (const auto& relative : journal.replace) TRY(add(relative));
    for (const auto& relative : journal.remove) TRY(add(relative));
    // By where they lead, so that "./a" and "a" are one path.
    std::set<std::filesystem::path> replaced;
    for (std::size_t index = 0; index < journal.replace.size(); ++index) replaced.insert(plan[index].target);
    for (auto& path : plan) path.is_replaced = replaced.contains(path.target);

    std::map<std::filesystem::path, std::size_t> removed;
    for (std::size_t index = journal.replace.size(); index < plan.size(); ++index) {
        if (!plan[index].is_replaced) removed.emplace(plan[index].target, index);
    }
    if (removed.empty()) return plan;
    for (std::size_t index = 0; index < journal.replace.size(); ++index) {
        auto& path = plan[index];
        for (auto above = path.target.parent_path(); above.native().size() > folder.native().size();
             above = above.parent_path()) {
            if (auto found = removed.find(above); found != removed.end()) {
                path.removed_above.push_back(found->second);
                plan[found->second].holds_replaced = true;
            }
        }
    }
    return plan;
}

// A file (not a folder) stands at the path.
bool is_file_at(const std::filesystem::path& path) {
    auto type = platform::file_type(path);
    return type && *type != platform::FileType::directory;
}

Result<void> after(const AfterRename& after_rename) {
    if (after_rename) return after_rename();
    return {};
}

// The old build's own paths strictly below `target`: those the journal removes
// and those its install record lists. A record path that leads outside the
// game folder is left alone.
std::vector<SwapPath> owned_below(const std::filesystem::path& folder, const Journal& journal,
                                  const InstallIndex& record, const std::filesystem::path& target) {
    std::set<std::string> relatives(journal.remove.begin(), journal.remove.end());
    if (record.manifest) {
        for (const auto& file : record.manifest->files) relatives.insert(file.path);
    }
    for (const auto& [relative, entry] : record.files) relatives.insert(relative);
    std::vector<SwapPath> below;
    std::set<std::filesystem::path> seen;
    auto staging = staging_dir(folder);
    auto previous = previous_dir(folder);
    for (const auto& relative : relatives) {
        auto path = path_inside(folder, relative);
        auto aside = path_inside(previous, relative);
        if (!path || !aside || !seen.insert(*path).second) continue;
        auto [end, ignored] = std::mismatch(target.begin(), target.end(), path->begin(), path->end());
        if (end != target.end() || *path == target) continue;
        below.push_back({std::move(*path), staging, std::move(*aside), false, false, {}});
    }
    return below;
}

// Folders that gained an entry during a swap: one a rename went into, and
// the folder above each one made for it. Flushed once each before the record
// is written, so the record never names a build whose files a power loss
// could take back out of their folders.
class ChangedFolders {
public:
    void renamed_into(const std::filesystem::path& path) { folders_.insert(path.parent_path()); }

    // Below a given `root`, the folders are made one level at a time and a
    // link standing at a level is never followed.
    Result<void> create_parents(const std::filesystem::path& path, const std::filesystem::path& root = {}) {
        auto parent = path.parent_path();
        for (auto missing = parent; missing.has_relative_path() && !platform::path_exists(missing);
             missing = missing.parent_path()) {
            folders_.insert(missing.parent_path());
        }
        if (root.empty()) {
            TRY(platform::create_directories(parent));
        } else {
            TRY(platform::create_real_folders(root, parent));
        }
        return {};
    }

    // A folder someone removed since a killed run moved a file into it has
    // nothing left to flush.
    Result<void> flush() const {
        for (const auto& folder : folders_) {
            auto synced = platform::sync_directory(folder);
            if (!synced && synced.error().kind != platform::ErrorKind::not_found) {
                return std::unexpected(std::move(synced).error());
            }
        }
        return {};
    }

private:
    std::set<std::filesystem::path> folders_;
};

}  // namespace

std::string write_journal_text(const Journal& journal) {
    json::Writer writer(json::Style::compact);
    json::write(writer, journal);
    return writer.take();
}

Result<void> apply_swap_journal(const std::filesystem::path& folder, const Journal& journal,
                                const AfterRename& after_rename) {
    auto plan = TRY(plan_swap(folder, journal));
    ChangedFolders changed;
    auto move_aside = [&](const SwapPath& path) -> Result<void> {
        TRY(changed.create_parents(path.aside, folder));
        // An aside left by an earlier run; one that stays makes the rename fail.
        (void)platform::remove_file(path.aside);
        if (auto moved = platform::rename_replace(path.target, path.aside); !moved) {
            return std::unexpected(
                io_error_with_context(std::move(moved).error(), fmt::format("move aside {}", path.target.string())));
        }
        changed.renamed_into(path.aside);
        return after(after_rename);
    };
    std::optional<InstallIndex> record;
    // A folder where the new build has a file: only the old build's files
    // below it go aside. Anything else there is the player's (saves, configs),
    // and `previous` is deleted at the next swap, so the folder stays and the
    // apply fails before anything of theirs moves.
    auto empty_folder = [&](const SwapPath& path) -> Result<void> {
        if (!record) record = read_install_index(folder);
        auto below = owned_below(folder, journal, *record, path.target);
        for (const auto& file : below) {
            // A folder at a removed path is not the build's either.
            if (platform::link_type(file.target) && !platform::is_real_folder(file.target)) TRY(move_aside(file));
        }
        // Only the folders that held the build's files are pruned.
        for (const auto& file : below) {
            for (auto parent = file.target.parent_path(); parent.native().size() > path.target.native().size();
                 parent = parent.parent_path()) {
                (void)platform::remove_directory(parent);
            }
        }
        if (auto removed = platform::remove_directory(path.target); !removed) {
            return std::unexpected(
                io_error_with_context(std::move(removed).error(), fmt::format("move aside {}", path.target.string())));
        }
        return {};
    };
    for (const auto& path : plan) {
        // An earlier run already moved this one into place, perhaps without
        // flushing its folder.
        if (path.is_replaced && !platform::path_exists(path.staged)) {
            changed.renamed_into(path.target);
            continue;
        }
        if (path.is_replaced && platform::is_real_folder(path.target)) TRY(empty_folder(path));
        // Once the new build's folder stands there, it stays.
        if (path.holds_replaced) {
            if (is_file_at(path.target)) TRY(move_aside(path));
            continue;
        }
        // A removed file where the new build needs a folder goes first.
        for (auto index : path.removed_above) {
            if (is_file_at(plan[index].target)) TRY(move_aside(plan[index]));
        }
        // A removed path names a file of the old build; a folder standing there
        // was made by someone else (saves, say), and `previous` is deleted at
        // the next swap.
        if (platform::path_exists(path.target) && (path.is_replaced || !platform::is_real_folder(path.target)))
            TRY(move_aside(path));
        if (path.is_replaced) {
            TRY(changed.create_parents(path.target));
            if (auto moved = platform::rename_replace(path.staged, path.target); !moved) {
                return std::unexpected(io_error_with_context(std::move(moved).error(),
                                                             fmt::format("move into place {}", path.target.string())));
            }
            changed.renamed_into(path.target);
            TRY(after(after_rename));
        }
    }
    TRY(changed.flush());
    TRY(write_install_index(folder, journal.index));
    TRY(platform::remove_file_if_exists(swap_journal_path(folder)));
    // Every staged file is in place by now; what is left of staging is clutter.
    (void)platform::remove_tree(staging_dir(folder));
    return {};
}

Result<std::optional<Journal>> read_swap_journal(const std::filesystem::path& folder) {
    auto path = swap_journal_path(folder);
    if (!platform::path_exists(path)) return std::nullopt;
    auto text = TRY(platform::read_file(path));
    return TRY(json::read_document<Journal>(text));
}

Result<void> replay_swap_journal(const std::filesystem::path& folder) {
    auto journal = TRY(read_swap_journal(folder));
    if (!journal) return {};
    return apply_swap_journal(folder, *journal);
}

Result<void> write_and_apply_swap_journal(const std::filesystem::path& folder, const Journal& journal) {
    // The old copy of the record goes first, so that no `previous`, whole or
    // in part, ever stands beside another build's record.
    TRY(platform::remove_file_if_exists(previous_record_path(folder)));
    TRY(platform::remove_tree(previous_dir(folder)));
    // Kept before the journal exists, so every swap that moves files aside
    // has it; a rollback restores it with them.
    if (auto earlier = read_install_index(folder); earlier != InstallIndex{}) {
        TRY(platform::write_file_atomic(previous_record_path(folder), write_install_index_text(earlier)));
    }
    TRY(platform::write_file_atomic(swap_journal_path(folder), write_journal_text(journal)));
    return apply_swap_journal(folder, journal);
}

}  // namespace mirelo
