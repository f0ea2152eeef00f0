#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace mirelo {

// The engine's folders inside a game folder.
std::filesystem::path staging_dir(const std::filesystem::path& folder);
std::filesystem::path previous_dir(const std::filesystem::path& folder);
std::filesystem::path swap_journal_path(const std::filesystem::path& folder);
// The install record of the build whose files `previous` holds, when it had one.
std::filesystem::path previous_record_path(const std::filesystem::path& folder);

// A manifest path read back from local state, joined below `folder` only when
// it passes the manifest path rules and nothing on the way to it is a link:
// moving or deleting through a linked folder would reach outside `folder`.
// What does not exist yet is fine, and so is a file on the way (a build may
// turn a file into a folder): going through it only fails.
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder, std::string_view relative);

// The same below one of the engine's own folders (staging, previous), whose
// links are nobody's but the engine's: one on the way is removed, not refused,
// so that a planted link cannot stop every later swap.
std::optional<std::filesystem::path> path_inside_engine_folder(const std::filesystem::path& engine_folder,
                                                               std::string_view relative);

}  // namespace mirelo
