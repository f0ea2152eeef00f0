/*
 * Defines the launcher's persistent settings and describes to the JSON layer how they are stored.
 * Settings is the root record; it holds a GameSettings for each game id and, when one was stored,
 * a WindowPlace. The RecordTraits tables tie each member to its JSON key, and the two codecs cover
 * the member types that are written as plain strings.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/error.h"
#include "json/record.h"
#include "product/product.h"

namespace mirelo {

// environment_name and environment_info take any value other than staging as production, so a
// further enumerator needs a branch in both, and in the codec's read.
enum class Environment { production, staging };

// "production" or "staging".
std::string_view environment_name(Environment environment);

// The addresses, keys and names of `environment` among the product's.
const EnvironmentInfo& environment_info(const Environments& environments, Environment environment);

// x and y are signed, so a position left of or above the origin can be held. The table below does
// not mark its keys as defaulted, unlike those of the other two records.
struct WindowPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

// An empty optional means that no value is stored, which differs from an empty string or a zero.
struct GameSettings {
    std::optional<std::string> channel;
    std::optional<std::filesystem::path> install_dir;
    std::optional<std::string> installed_build;
    std::optional<std::string> installed_channel;
    // Has three states: unset, true and false. Settings::auto_update is a plain bool, so code
    // reading this one must handle the unset state too.
    std::optional<bool> auto_update;
    bool update_held = false;
    bool pinned = false;
    std::optional<std::int64_t> last_played_at;
    std::optional<std::string> installed_notes;

    friend bool operator==(const GameSettings&, const GameSettings&) = default;
};

struct Settings {
    Environment environment = Environment::production;
    std::uint64_t bandwidth_limit = 0;
    bool auto_update = true;
    std::optional<std::string> last_game;
    // Keyed by game id. std::less<> lets find take a std::string_view without building a
    // std::string first.
    std::map<std::string, GameSettings, std::less<>> games;
    bool legacy_imported = false;
    bool legacy_uninstall_answered = false;
    bool close_quits = false;
    bool folders_chosen = false;
    std::optional<WindowPlace> window;

    // Compares every member, so a new one takes part in equality without further work.
    friend bool operator==(const Settings&, const Settings&) = default;
};

// One JSON document holding a Settings; every missing key takes its default.
json::Parsed<Settings> parse_settings(std::string_view text);

// The indented text of the settings file, every key written, no final line
// feed. Fails when an install folder's path is not valid UTF-8.
Result<std::string> settings_to_json(const Settings& settings);

}  // namespace mirelo

namespace mirelo::json {

// C++ requires this specialization to be declared before anything instantiates Codec for the type,
// so it stays in the header beside the records.
template <>
struct Codec<Environment> {
    static Parsed<Environment> read(Reader& reader);
    static void write(Writer& writer, Environment value);
    static Value to_value(Environment value);
};

template <>
struct Codec<std::filesystem::path> {
    static Parsed<std::filesystem::path> read(Reader& reader);
    static void write(Writer& writer, const std::filesystem::path& value);
    static Value to_value(const std::filesystem::path& value);
};

template <>
struct RecordTraits<WindowPlace> {
    static constexpr std::string_view name = "WindowPlace";
    static constexpr auto fields = std::tuple{
        field("x", &WindowPlace::x),
        field("y", &WindowPlace::y),
        field("width", &WindowPlace::width),
        field("height", &WindowPlace::height),
    };
};

// The strings are the keys in the file. Renaming one makes older files look as if the key were
// missing, and the member then falls back to its default.
template <>
struct RecordTraits<GameSettings> {
    static constexpr std::string_view name = "GameSettings";
    static constexpr auto fields = std::tuple{
        field("channel", &GameSettings::channel, Presence::defaulted),
        field("install_dir", &GameSettings::install_dir, Presence::defaulted),
        field("installed_build", &GameSettings::installed_build, Presence::defaulted),
        field("installed_channel", &GameSettings::installed_channel, Presence::defaulted),
        field("auto_update", &GameSettings::auto_update, Presence::defaulted),
        field("update_held", &GameSettings::update_held, Presence::defaulted),
        field("pinned", &GameSettings::pinned, Presence::defaulted),
        field("last_played_at", &GameSettings::last_played_at, Presence::defaulted),
        field("installed_notes", &GameSettings::installed_notes, Presence::defaulted),
    };
};

// A member added to Settings also needs a row here, or it is neither read nor written and its
// value is lost on the next save.
template <>
struct RecordTraits<Settings> {
    static constexpr std::string_view name = "Settings";
    static constexpr auto fields = std::tuple{
        field("environment", &Settings::environment, Presence::defaulted),
        field("bandwidth_limit", &Settings::bandwidth_limit, Presence::defaulted),
        field("auto_update", &Settings::auto_update, Presence::defaulted),
        field("last_game", &Settings::last_game, Presence::defaulted),
        field("games", &Settings::games, Presence::defaulted),
        field("legacy_imported", &Settings::legacy_imported, Presence::defaulted),
        field("legacy_uninstall_answered", &Settings::legacy_uninstall_answered, Presence::defaulted),
        field("close_quits", &Settings::close_quits, Presence::defaulted),
        field("folders_chosen", &Settings::folders_chosen, Presence::defaulted),
        field("window", &Settings::window, Presence::defaulted),
    };
};

}  // namespace mirelo::json
