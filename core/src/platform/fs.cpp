#include "platform/fs.h"

// Built on the status queries alone, so every system shares them.
namespace mirelo::platform {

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
