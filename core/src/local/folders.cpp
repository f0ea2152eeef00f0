/*
 * Works out where the launcher's data, its library and the games live. A lookup tries an
 * environment variable, then for the launcher's own folders a registry value, and falls back to a
 * default path. Default game folders build on the library folder, which itself may build on the
 * data folder, so one changed setting can move several paths. Display names are reduced to plain
 * ASCII before they become folder names.
 */
#include "local/folders.h"

#include <fmt/format.h>

#include "base/unicode_text.h"
#include "local/settings_file.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "product/product.h"

namespace mirelo {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> product_variable(std::string_view suffix) {
    return platform::environment_variable(fmt::format("{}_{}", product().env_prefix, suffix));
}

bool is_folder_name_character(char c) {
    // The ranges are spelled out so that the locale has no say. The bytes of a non-ASCII character
    // match none of them, so the whole character is dropped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_';
}

}  // namespace

fs::path data_folder() {
    if (auto variable = product_variable("DATA_DIR")) return fs::path(*variable);
    if (auto registry = folder_registry_value("DataDir")) return *registry;
    return platform::local_app_data_folder() / product().folders.data;
}

fs::path library_folder() {
    // The data variable is tested before LibraryDir, so setting it moves the library too, whatever
    // the registry holds.
    if (auto variable = product_variable("DATA_DIR")) return fs::path(*variable) / product().folders.library;
    if (auto registry = folder_registry_value("LibraryDir")) return *registry;
    return data_folder() / product().folders.library;
}

fs::path game_data_folder(const Game& game) {
    auto variable = product_variable("GAME_DATA_DIR");
    fs::path base = variable ? fs::path(*variable) : platform::local_app_data_folder();
    return base / game.folders.data;
}

std::optional<fs::path> folder_registry_value(std::string_view name) {
    auto text = platform::read_registry_text(product().folders.data, product().ids.registry_key, name);
    if (!text) return std::nullopt;
    auto path = trim_white_space(*text);
    // A blank value counts as missing, so callers go on to their default instead of using an empty
    // path.
    if (path.empty()) return std::nullopt;
    return fs::path(std::string(path));
}

Result<void> set_folder_registry(const std::optional<fs::path>& library, const std::optional<fs::path>& data) {
    // Both paths are checked before anything is written, so a relative data path also keeps a good
    // library path from being stored.
    for (const auto* path : {&library, &data}) {
        if (*path && !(*path)->is_absolute()) return std::unexpected(CoreError::message("choose a full path"));
    }
    std::vector<std::pair<std::string, std::string>> values;
    // The values are text: a path that is not valid UTF-8 is stored lossily.
    if (library) values.emplace_back("LibraryDir", replace_invalid_utf8(library->native()));
    if (data) values.emplace_back("DataDir", replace_invalid_utf8(data->native()));
    if (auto written = platform::write_registry_texts(product().folders.data, product().ids.registry_key, values);
        !written) {
        return std::unexpected(CoreError(std::move(written).error()));
    }
    return {};
}

fs::path catalogue_cache_path(Environment environment) {
    return data_folder() / fmt::format("catalogue-{}.json", environment_name(environment));
}

fs::path game_folder(const Settings& settings, const Game& game) {
    auto entry = game_settings_copy(settings, game.id);
    if (entry.install_dir) return *entry.install_dir;
    return default_game_folder(game);
}

fs::path default_game_folder(const Game& game) { return library_folder() / game_folder_name(game); }

fs::path game_folder_name(const Game& game) {
    auto name = folder_name_for(game.name);
    // A name with no usable character, such as one written wholly in Cyrillic, comes out empty.
    // The id then keeps the game from landing in the library folder itself.
    return name.empty() ? fs::path(game.id) : fs::path(name);
}

std::string folder_name_for(std::string_view name) {
    std::string kept;
    kept.reserve(name.size());
    for (char c : name) {
        if (c == '&') {
            // The added blanks may double up with those in the name: "Rock & Roll" has two on each
            // side of "and" until the loop below joins them.
            kept += " and ";
        } else if (is_folder_name_character(c)) {
            kept += c;
        }
    }
    std::string result;
    result.reserve(kept.size());
    std::size_t start = 0;
    while (start < kept.size()) {
        auto begin = kept.find_first_not_of(' ', start);
        if (begin == std::string::npos) break;
        // Takes one word at a time, from begin up to the next blank or the end. A blank goes in
        // before every word but the first, so none is left at the ends.
        auto end = kept.find(' ', begin);
        if (end == std::string::npos) end = kept.size();
        if (!result.empty()) result += ' ';
        result.append(kept, begin, end - begin);
        start = end;
    }
    return result;
}

}  // namespace mirelo
