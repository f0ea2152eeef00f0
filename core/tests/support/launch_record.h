#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

#ifndef MIRELO_RECORD_LAUNCH
#error "MIRELO_RECORD_LAUNCH names the stand-in game"
#endif

namespace mirelo::testing {

// Puts the stand-in game at `path`, ready to run.
inline void install_record_launch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(MIRELO_RECORD_LAUNCH, path, std::filesystem::copy_options::overwrite_existing);
    // Replaces the whole mode, so the owner can run the copy whatever permissions the source had.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// What the stand-in game wrote down about how it was started.
struct LaunchRecord {
    std::string working_folder;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<int> descriptors;

    std::optional<std::string> variable(std::string_view name) const {
        // The "=" belongs to the prefix so that "HOME" does not match "HOMEPAGE=x". A variable set
        // to nothing gives an empty string, an absent one gives no value.
        std::string prefix = std::string(name) + "=";
        for (const auto& entry : environment) {
            if (entry.starts_with(prefix)) return entry.substr(prefix.size());
        }
        return std::nullopt;
    }
};

inline LaunchRecord read_launch_record(const std::filesystem::path& file) {
    LaunchRecord record;
    std::string text = read_test_file(file);
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        if (end == std::string_view::npos) {
            // Fails the test without throwing; entries read so far are still returned.
            ADD_FAILURE() << "unterminated record in " << file;
            break;
        }
        auto entry = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        auto tab = entry.find('\t');
        auto kind = entry.substr(0, tab);
        // Splits at the first tab only, so a value may itself contain tabs.
        auto value = std::string(entry.substr(tab + 1));
        if (kind == "cwd") record.working_folder = value;
        if (kind == "arg") record.arguments.push_back(value);
        if (kind == "env") record.environment.push_back(value);
        if (kind == "fd") record.descriptors.push_back(std::stoi(value));
    }
    return record;
}

}  // namespace mirelo::testing
