#include "app/takeover.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "game/executable.h"
#include "install/record.h"
#include "json/record.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "product/product.h"
#include "records/relative_path.h"

namespace mirelo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view default_legacy_settings_name = "launcher-settings.json";

// The name of the older launcher's settings file in the game's data folder;
// none when the catalogue names one that could leave that folder.
std::optional<std::string> legacy_settings_name(const json::Value& legacy) {
    const json::Value* named = legacy.as_object() ? legacy.find("settingsFile") : nullptr;
    const std::string* name = named ? named->as_string() : nullptr;
    if (name == nullptr) return std::string(default_legacy_settings_name);
    if (!is_safe_relative_path(*name) || name->find('\0') != std::string::npos) return std::nullopt;
    return *name;
}

// The older launcher's settings as an object; empty when the file is missing,
// unreadable, not JSON or not an object.
json::Object read_legacy_settings(const fs::path& file) {
    auto text = platform::read_file(file);
    if (!text) return {};
    auto value = json::read_document<json::Value>(*text);
    if (!value || !value->as_object()) return {};
    return std::move(*value->as_object());
}

std::optional<std::string> string_member(const json::Object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || !found->second.as_string()) return std::nullopt;
    return *found->second.as_string();
}

// An install folder the older launcher recorded: later uninstalls and moves
// delete inside it, so only a full path that never steps up is taken.
bool is_usable_install_folder(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    fs::path folder(text);
    if (!folder.is_absolute()) return false;
    for (const auto& component : folder) {
        if (component == "..") return false;
    }
    return true;
}

bool holds_install(const Game& game, const fs::path& folder) {
    return read_install_index(folder).build.has_value() || find_executable(game, folder).has_value();
}

std::string uninstall_key(std::string_view installer_app_id) {
    return fmt::format("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{}_is1", installer_app_id);
}

platform::SysResult<int> start_and_wait(const platform::ProcessLaunch& launch) {
    auto child = TRY(platform::start_process(launch));
    auto exit = TRY(child.wait());
    return exit.code;
}

}  // namespace

void adopt_legacy_installs(Settings& settings, const Catalogue& catalogue) {
    bool adopted_any = false;
    for (const Game& game : catalogue.games) {
        if (!game.legacy) continue;
        // Any record, the player's or an earlier adoption's, ends it for good.
        if (settings.games.contains(game.id)) continue;
        auto name = legacy_settings_name(*game.legacy);
        if (!name) continue;
        fs::path data = game_data_folder(game);
        json::Object old = read_legacy_settings(data / *name);

        auto old_folder = string_member(old, "install_dir");
        fs::path folder = old_folder && is_usable_install_folder(*old_folder) ? fs::path(*old_folder)
                                                                              : data / game.folders.default_game;
        // No entry yet: a later start or refresh looks again.
        if (!holds_install(game, folder)) continue;

        GameSettings& entry = game_settings_entry(settings, game.id);
        entry.install_dir = folder;
        entry.channel = string_member(old, "channel");
        entry.installed_build = string_member(old, "installed_build");
        entry.installed_channel = string_member(old, "installed_channel");
        if (!settings.last_game) settings.last_game = game.id;
        adopted_any = true;
    }
    // A failed save keeps the adopted records for this run; the next run
    // finds them missing and adopts again.
    if (adopted_any) (void)write_settings(settings);
}

std::optional<fs::path> legacy_uninstaller() {
    const Product& identity = product();
    if (!identity.legacy) return std::nullopt;
    auto text = platform::read_registry_text(identity.folders.data, uninstall_key(identity.legacy->installer_app_id),
                                             "UninstallString");
    if (!text) return std::nullopt;
    std::string_view trimmed = trim_white_space(*text);
    while (trimmed.starts_with('"')) trimmed.remove_prefix(1);
    while (trimmed.ends_with('"')) trimmed.remove_suffix(1);
    // A bare name would be looked up in PATH and a relative one in the
    // working folder: neither is the uninstaller the entry meant.
    fs::path path(trimmed);
    if (trimmed.find('\0') != std::string_view::npos || !path.is_absolute()) return std::nullopt;
    auto type = platform::file_type(path);
    if (!type || *type != platform::FileType::regular) return std::nullopt;
    return path;
}

Result<void> run_legacy_uninstaller() { return run_legacy_uninstaller(start_and_wait); }

Result<void> run_legacy_uninstaller(const ProcessRunner& run) {
    auto uninstaller = legacy_uninstaller();
    if (!uninstaller) return std::unexpected(CoreError::message("the old launcher is already gone"));
    platform::ProcessLaunch launch;
    launch.program = *uninstaller;
    launch.arguments = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/KEEPGAME"};
    auto code = run(launch);
    if (!code) return std::unexpected(CoreError(std::move(code).error()));
    if (*code != 0) {
        return std::unexpected(
            CoreError::message(fmt::format("the old launcher's uninstaller stopped with code {}", *code)));
    }
    return {};
}

}  // namespace mirelo
