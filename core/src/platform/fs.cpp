#include "platform/fs.h"

// Built on the calls of each system's own form, so every system shares them.
namespace mirelo::platform {

SysResult<void> remove_file_if_exists(const std::filesystem::path& file) {
    auto removed = remove_file(file);
    if (!removed && removed.error().kind == ErrorKind::not_found) return {};
    return removed;
}

bool path_exists(const std::filesystem::path& path) { return file_type(path).has_value(); }

bool is_real_folder(const std::filesystem::path& path) {
    auto type = link_type(path);
    return type && *type == FileType::directory;
}

bool is_real_folder_or_missing(const std::filesystem::path& path) {
    auto type = link_type(path);
    return !type || *type == FileType::directory;
}

bool is_link(const std::filesystem::path& path) {
    auto type = link_type(path);
    return type && *type == FileType::symlink;
}

}  // namespace mirelo::platform
