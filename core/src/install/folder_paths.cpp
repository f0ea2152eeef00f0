/*
 * Places the engine's own files under `.launcher` and joins relative paths below a folder. Both
 * public joins share one walk that looks at each component before stepping past it; they differ in
 * whether a link on the way ends the walk or is deleted.
 */
#include "install/folder_paths.h"

#include "platform/fs.h"
#include "records/relative_path.h"

namespace mirelo {

std::filesystem::path staging_dir(const std::filesystem::path& folder) { return folder / ".launcher" / "staging"; }
std::filesystem::path previous_dir(const std::filesystem::path& folder) { return folder / ".launcher" / "previous"; }
std::filesystem::path swap_journal_path(const std::filesystem::path& folder) {
    return folder / ".launcher" / "swap-journal.json";
}
std::filesystem::path previous_record_path(const std::filesystem::path& folder) {
    return folder / ".launcher" / "previous-install.json";
}

namespace {

std::optional<std::filesystem::path> join_without_links(const std::filesystem::path& folder, std::string_view relative,
                                                        bool is_engine_folder) {
    if (!is_safe_manifest_path(relative)) return std::nullopt;
    auto joined = folder;
    // For `./a/b` the dot is skipped, `a` is checked for a link, then `b` is added and the path
    // returned. The last component is not checked, and neither is `folder` itself.
    while (true) {
        auto end = relative.find('/');
        auto component = relative.substr(0, end);
        // Empty and "." components name the folder they stand in.
        if (!component.empty() && component != ".") {
            // A file on the way cannot lead anywhere else; a link can.
            if (end != std::string_view::npos && platform::is_link(joined / component)) {
                // With `is_engine_folder` set this changes the disk: the link is deleted and the
                // walk goes on as if nothing had stood there. A link that cannot be removed still
                // ends in nullopt.
                if (!is_engine_folder || !platform::remove_file(joined / component)) return std::nullopt;
            }
            joined /= component;
        }
        if (end == std::string_view::npos) return joined;
        relative.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder, std::string_view relative) {
    return join_without_links(folder, relative, false);
}

std::optional<std::filesystem::path> path_inside_engine_folder(const std::filesystem::path& engine_folder,
                                                               std::string_view relative) {
    return join_without_links(engine_folder, relative, true);
}

}  // namespace mirelo
