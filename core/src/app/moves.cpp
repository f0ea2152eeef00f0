#include "app/moves.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "game/executable.h"
#include "install/record.h"
#include "install/upkeep.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "platform/free_space.h"
#include "platform/fs.h"
#include "platform/path_inside.h"
#include "platform/tree.h"
#include "platform/tree_copy.h"
#include "records/relative_path.h"

namespace mirelo {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t move_headroom = 64ull << 20;

std::unexpected<CoreError> refuse(std::string text) { return std::unexpected(CoreError::message(std::move(text))); }

std::unexpected<CoreError> fail_at(platform::SystemError error, std::string_view verb, const fs::path& path) {
    return std::unexpected(io_error_with_context(std::move(error), fmt::format("{} {}", verb, path.string())));
}

// Separators, repeated or trailing, do not matter; the case of names does.
bool same_components(const fs::path& a, const fs::path& b) {
    auto named = [](const fs::path& path) {
        std::vector<fs::path> parts;
        for (const auto& part : path) {
            if (!part.empty()) parts.push_back(part);
        }
        return parts;
    };
    return named(a) == named(b);
}

std::unexpected<CoreError> refuse_into_itself(std::string_view game_name) {
    return refuse(
        fmt::format("{} can't be moved into a folder inside its own. Choose a folder outside it.", game_name));
}

// Checks that hold for the copy as much as for the deletion of the original.
Result<void> check_move_folders(const Game& game, const fs::path& from, const fs::path& to) {
    if (platform::resolves_inside(to, from)) return refuse_into_itself(game.name);
    // Deleting the original would take the settings file with it.
    if (platform::resolves_inside(data_folder(), from)) {
        return refuse(fmt::format("{} holds the launcher's data folder", from.string()));
    }
    return {};
}

Result<void> copy_tree_below(const fs::path& source, const fs::path& destination) {
    if (auto made = platform::create_directories(destination); !made) {
        return fail_at(std::move(made.error()), "create", destination);
    }
    auto listing = platform::DirectoryListing::open(source);
    if (!listing) return fail_at(std::move(listing.error()), "read", source);
    while (auto entry = listing->next()) {
        auto path = TRY(std::move(*entry));
        auto type = TRY(platform::link_type(path));
        auto target = destination / path.filename();
        switch (type) {
            case platform::FileType::directory: TRY(copy_tree_below(path, target)); break;
            case platform::FileType::regular:
                if (auto copied = platform::copy_regular_file(path, target); !copied) {
                    return fail_at(std::move(copied.error()), "copy", target);
                }
                break;
            case platform::FileType::symlink:
            case platform::FileType::other: break;
        }
    }
    // The original goes once the copy is done, so the copy's names must last.
    if (auto synced = platform::sync_directory(destination); !synced) {
        return fail_at(std::move(synced.error()), "copy", destination);
    }
    return {};
}

// Whether every file the build lists came out of the copy as it was in the
// source, sizes compared as the install check does. A file the player
// changed or removed since the install is copied as it is, not a fault.
bool copy_matches_source(const fs::path& from, const fs::path& to, const Manifest& manifest) {
    for (const auto& file : manifest.files) {
        if (!is_safe_manifest_path(file.path)) return false;
        auto source = platform::file_size(join_manifest_path(from, file.path));
        auto copy = platform::file_size(join_manifest_path(to, file.path));
        if (source.has_value() != copy.has_value() || (source && *source != *copy)) return false;
    }
    return true;
}

}  // namespace

MoveSystem::MoveSystem()
    : free_space([](const fs::path& path) { return platform::free_space(path); }),
      remove_tree([](const fs::path& path) { return platform::remove_tree(path); }),
      after_copy([](const fs::path&) {}) {}

Result<std::optional<MovePlan>> plan_move(const Settings& settings, const Game& game, const fs::path& new_parent,
                                          const MoveSystem& system) {
    if (!new_parent.is_absolute()) return refuse("Choose a folder.");
    auto from = game_folder(settings, game);
    // A relative folder from the settings would resolve against the working folder.
    if (!from.is_absolute() || !platform::path_exists(from)) {
        return refuse(fmt::format("{} isn't installed yet.", game.name));
    }
    auto to = new_parent / game_folder_name(game);
    if (same_components(to, from)) return std::nullopt;
    auto to_identity = platform::file_identity(to);
    if (to_identity) {
        auto from_identity = platform::file_identity(from);
        if (from_identity && *from_identity == *to_identity) return std::nullopt;
    }
    if (platform::path_exists(to)) {
        return refuse(fmt::format("{} is already in use. Choose another folder.", to.string()));
    }
    TRY(check_move_folders(game, from, to));

    auto size = platform::dir_size(from);
    auto needed = size > std::numeric_limits<std::uint64_t>::max() - move_headroom
                      ? std::numeric_limits<std::uint64_t>::max()
                      : size + move_headroom;
    // A failed query lets the move go ahead; the copy then fails if it must.
    if (auto free = system.free_space(new_parent); free && *free < needed) {
        return refuse(fmt::format("not enough free space on {} (need about {} GB)", new_parent.string(),
                                  needed / 1'000'000'000 + 1));
    }
    return MovePlan{from, to, read_install_index(from).manifest};
}

Result<void> copy_game_folder(std::string_view game_name, const fs::path& from, const fs::path& to,
                              const std::optional<Manifest>& manifest, const MoveSystem& system) {
    if (platform::resolves_inside(to, from)) return refuse_into_itself(game_name);
    if (auto made = platform::create_directories(to.parent_path()); !made) {
        return fail_at(std::move(made.error()), "create", to);
    }
    // Made here and now, so that what gets deleted on failure is only ours.
    if (auto made = platform::create_directory_exclusive(to); !made) {
        if (made.error().kind == platform::ErrorKind::already_exists) {
            return refuse(fmt::format("{} is already in use. Choose another folder.", to.string()));
        }
        return fail_at(std::move(made.error()), "create", to);
    }
    if (auto copied = copy_tree_below(from, to); !copied) {
        (void)system.remove_tree(to);  // the copy error says more than a failed cleanup
        return copied;
    }
    system.after_copy(to);
    if (manifest && !copy_matches_source(from, to, *manifest)) {
        (void)system.remove_tree(to);  // the mismatch is what the player needs to hear
        return refuse(fmt::format("The copy of {} didn't match. The original folder was left as it was.", game_name));
    }
    return {};
}

Result<void> copy_tree(const fs::path& source, const fs::path& destination) {
    // Copying a folder into itself would never end.
    if (platform::resolves_inside(destination, source)) {
        return refuse(fmt::format("{} lies inside {}", destination.string(), source.string()));
    }
    return copy_tree_below(source, destination);
}

Result<bool> finish_move(Settings& settings, const Game& game, const fs::path& from, const fs::path& to,
                         const MoveSystem& system) {
    // Deleting `from` would take the copy with it.
    TRY(check_move_folders(game, from, to));
    game_settings_entry(settings, game.id).install_dir = to;
    TRY(write_settings(settings));
    bool is_leftover = !system.remove_tree(from);
    return is_leftover;
}

Result<void> choose_install_parent(Settings& settings, const Game& game, const fs::path& parent) {
    if (!parent.is_absolute()) return refuse("Choose a folder.");
    if (find_executable(game, game_folder(settings, game))) return refuse("Use Move to relocate an installed game.");
    game_settings_entry(settings, game.id).install_dir = parent / game_folder_name(game);
    return write_settings(settings);
}

Result<void> move_data_folder(const fs::path& new_folder) {
    if (!new_folder.is_absolute()) return refuse("choose a full path");
    auto current = data_folder();
    if (same_components(new_folder, current)) return {};
    if (auto made = platform::create_directories(new_folder); !made) {
        return fail_at(std::move(made.error()), "create", new_folder);
    }
    // Copied onto itself and then deleted, every file would be lost.
    auto current_identity = platform::file_identity(current);
    auto new_identity = platform::file_identity(new_folder);
    if (current_identity && new_identity && *current_identity == *new_identity) {
        return refuse(
            fmt::format("{} is already the launcher's data folder. Choose a folder of its own.", new_folder.string()));
    }

    std::vector<fs::path> copied;
    if (auto type = platform::file_type(current); type && *type == platform::FileType::directory) {
        auto listing = platform::DirectoryListing::open(current);
        if (!listing) return fail_at(std::move(listing.error()), "read", current);
        while (auto entry = listing->next()) {
            auto path = TRY(std::move(*entry));
            auto own_type = TRY(platform::link_type(path));
            // A named pipe would hold nothing to copy, and opening it could wait forever.
            if (own_type != platform::FileType::regular) continue;
            if (auto done = platform::copy_regular_file(path, new_folder / path.filename()); !done) {
                return fail_at(std::move(done.error()), "copy", path);
            }
            copied.push_back(std::move(path));
        }
    }

    TRY(set_folder_registry(std::nullopt, new_folder));
    // With the data folder set in the environment the registry value does not
    // count, and the old files are still the ones in use.
    if (!same_components(data_folder(), new_folder)) {
        return refuse(fmt::format("the environment keeps {} as the data folder", current.string()));
    }
    // Only what was copied goes: a file that appeared since stays.
    for (const auto& path : copied) (void)platform::remove_file(path);
    return {};
}

}  // namespace mirelo
