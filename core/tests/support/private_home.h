#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "temp_dir.h"

namespace mirelo::testing {

// Changes environment variables for one test and puts the old values back at
// the end, so a test never reads or writes the real home.
class ScopedVariables {
public:
    ScopedVariables() = default;
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;
    ~ScopedVariables() {
        for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) restore(saved->first, saved->second);
    }

    // A value sets the variable, none removes it.
    void set(const std::string& name, const std::optional<std::string>& value) {
        saved_.emplace_back(name, raw_value(name));
        restore(name, value);
    }

private:
    static std::optional<std::string> raw_value(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const std::string& name, const std::optional<std::string>& value) {
        auto changed =
            value ? platform::set_environment_variable(name, *value) : platform::remove_environment_variable(name);
        ASSERT_TRUE(changed) << name;
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A temporary home: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point into a
// fresh folder and the launcher's own variables are unset.
class PrivateHome {
public:
    PrivateHome() {
        variables_.set("HOME", (dir_ / "home").string());
        variables_.set("XDG_DATA_HOME", data_home().string());
        variables_.set("XDG_CONFIG_HOME", config_home().string());
        for (const char* name : {"MIRELO_DATA_DIR", "MIRELO_GAME_DATA_DIR", "MIRELO_TOKEN_FILE"}) {
            variables_.set(name, std::nullopt);
        }
    }

    std::filesystem::path root() const { return dir_.path(); }
    std::filesystem::path data_home() const { return dir_ / "data-home"; }
    std::filesystem::path config_home() const { return dir_ / "config-home"; }
    // The file that stands in for the registry.
    std::filesystem::path registry_file() const { return config_home() / "Mirelo Launcher" / "registry.json"; }
    ScopedVariables& variables() { return variables_; }

private:
    TempDir dir_;
    ScopedVariables variables_;
};

// The product's registry key as the store spells it in JSON.
inline constexpr const char* registry_key_json = R"("Software\\Quillane Ostrey Developments\\Mirelo Launcher")";

}  // namespace mirelo::testing
