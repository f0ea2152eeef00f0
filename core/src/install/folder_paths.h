#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace mirelo {

// The engine's folders inside a game folder.
std::filesystem::path staging_dir(const std::filesystem::path& folder);
std::filesystem::path previous_dir(const std::filesystem::path& folder);
std::filesystem::path swap_journal_path(const std::filesystem::path& folder);

// The status query succeeds: a file or a folder, links followed.
bool path_exists(const std::filesystem::path& path);

// True when `path` is missing or a folder that is not a link.
bool is_real_folder_or_missing(const std::filesystem::path& path);

// The entry itself is a symbolic link.
bool is_link(const std::filesystem::path& path);

// A manifest path read back from local state, joined below `folder` only when
// it passes the manifest path rules and nothing on the way to it is a link:
// moving or deleting through a linked folder would reach outside `folder`.
// What does not exist yet is fine, and so is a file on the way (a build may
// turn a file into a folder): going through it only fails.
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder, std::string_view relative);

}  // namespace mirelo
