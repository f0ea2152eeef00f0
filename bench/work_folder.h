#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace mirelo::bench {

// A folder of its own below the system's temporary folder, removed by the
// destructor: an atexit handler registered while a static WorkFolder is
// built would run after the static is gone, and remove nothing.
struct WorkFolder {
    explicit WorkFolder(std::string_view prefix)
        : path(std::filesystem::temp_directory_path() /
               (std::string(prefix) + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path);
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    std::filesystem::path path;
};

}  // namespace mirelo::bench
