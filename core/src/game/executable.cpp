/*
 * Finds the file to start for a game by trying the build's relative paths in order below a folder.
 * A path counts if it is a regular file, or if it is a real ".app" folder in which
 * app_bundle_executable finds one. That search first asks the bundle's property list through
 * plist_string, then falls back to first_regular_file over one shared listing. Failures along the
 * way are not reported as errors: they lead to the next candidate or to none.
 */
#include "game/executable.h"

#include <array>
#include <utility>

#include "json/utf8.h"
#include "records/relative_path.h"

namespace mirelo {

namespace {

namespace fs = std::filesystem;

bool is_regular(const fs::path& path) {
    auto type = platform::file_type(path);
    // A failed query counts as not regular, so a missing candidate is simply passed over.
    return type && *type == platform::FileType::regular;
}

// Bundles and their folders are entered only when they are no links, so the
// search stays in the game folder.
bool is_app_bundle(const fs::path& path) {
    if (!platform::is_real_folder(path)) return false;
    // "Game.app/" names the same folder as "Game.app".
    auto name = path.has_filename() ? path.filename() : path.parent_path().filename();
    // A name that is only ".app" has no extension.
    return name.extension() == ".app";
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Keeps a name read from a property list to one path component before it is joined to the folder.
// The ".." test looks anywhere in the name, so "a..b" is refused too.
bool is_plain_file_name(std::string_view name) {
    return !contains(name, "/") && !contains(name, "\\") && !contains(name, ":") && !contains(name, "..");
}

// Unicode white space beyond ASCII, in UTF-8; plists are UTF-8 text.
constexpr std::array<std::string_view, 18> wide_white_space = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view ideographic_space = "\xE3\x80\x80";

// The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
// return.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white-space character at the start or end, 0 when none.
std::size_t white_space_at_start(std::string_view text) {
    if (!text.empty() && is_ascii_white_space(text.front())) return 1;
    for (auto space : wide_white_space) {
        if (text.starts_with(space)) return space.size();
    }
    return text.starts_with(ideographic_space) ? ideographic_space.size() : 0;
}

// In valid UTF-8 a lead byte such as C2 cannot stand inside another character, so a match at the
// end is a whole character. app_bundle_executable checks the encoding before any text gets here.
std::size_t white_space_at_end(std::string_view text) {
    if (!text.empty() && is_ascii_white_space(text.back())) return 1;
    for (auto space : wide_white_space) {
        if (text.ends_with(space)) return space.size();
    }
    return text.ends_with(ideographic_space) ? ideographic_space.size() : 0;
}

// Empty text passes, so a "<string>" directly after "</key>" is accepted.
bool is_white_space_only(std::string_view text) {
    while (auto length = white_space_at_start(text)) text.remove_prefix(length);
    return text.empty();
}

// Returns a view into the caller's bytes. Text of white space alone is used up by the first loop
// and comes back empty.
std::string_view trim(std::string_view text) {
    while (auto length = white_space_at_start(text)) text.remove_prefix(length);
    while (auto length = white_space_at_end(text)) text.remove_suffix(length);
    return text;
}

// One pass from left to right that never searches what it has inserted. `from` must not be empty,
// or the loop would make no progress.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
        out.append(text.substr(0, at));
        out.append(to);
        text.remove_prefix(at + from.size());
    }
    out.append(text);
    return out;
}

}  // namespace

std::optional<fs::path> find_executable(const Game& game, const fs::path& folder) {
    for (const auto& relative : game.build.executables) {
        auto path = join_manifest_path(folder, relative);
        if (is_regular(path)) return path;
        if (is_app_bundle(path)) {
            // A bundle that yields no executable does not end the search; the next catalogue entry
            // is tried.
            if (auto inside = app_bundle_executable(path)) return inside;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> app_bundle_executable(const fs::path& bundle) {
    auto contents = bundle / "Contents";
    auto macos = contents / "MacOS";
    if (!platform::is_real_folder(contents)) return std::nullopt;

    auto plist = platform::read_file(contents / "Info.plist");
    // An unreadable or wrongly encoded list is no failure, it only leaves the choice to the folder
    // listing below.
    if (plist && json::is_valid_utf8(*plist)) {
        auto name = plist_string(*plist, "CFBundleExecutable");
        if (name && is_plain_file_name(*name) && platform::is_real_folder(macos)) {
            auto named = macos / *name;
            if (is_regular(named)) return named;
        }
    }

    auto listing = platform::DirectoryListing::open(macos);
    if (!listing) return std::nullopt;
    auto only = first_regular_file(*listing);
    // The second call goes on where the first stopped, so it finds something only when there are
    // two regular files. With two the choice would be a guess, and none is returned.
    if (!only || first_regular_file(*listing)) return std::nullopt;
    return only;
}

std::optional<std::string> plist_string(std::string_view text, std::string_view key) {
    std::string key_tag = "<key>";
    key_tag.append(key);
    key_tag.append("</key>");
    // Only the first occurrence of the key is looked at; if its value is not a string, the search
    // does not go on to a later one. For "<key>K</key> <string> A &amp; B </string>" and the key
    // "K" the result is "A & B".
    auto key_at = text.find(key_tag);
    if (key_at == std::string_view::npos) return std::nullopt;
    auto after_key = key_at + key_tag.size();

    constexpr std::string_view open_tag = "<string>";
    constexpr std::string_view close_tag = "</string>";
    auto open_at = text.find(open_tag, after_key);
    if (open_at == std::string_view::npos) return std::nullopt;
    // Anything else between the tags means the key's value is not a string.
    if (!is_white_space_only(text.substr(after_key, open_at - after_key))) return std::nullopt;
    auto value_at = open_at + open_tag.size();
    auto close_at = text.find(close_tag, value_at);
    if (close_at == std::string_view::npos) return std::nullopt;

    std::string value(trim(text.substr(value_at, close_at - value_at)));
    // "&amp;" last, so "&amp;lt;" becomes "&lt;" and stays so.
    for (auto [entity, character] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
        // Just these five entities are decoded; a numeric one such as "&#38;" stays as written.
        value = replace_all(value, entity, character);
    }
    return value;
}

std::optional<fs::path> first_regular_file(platform::DirectoryListing& listing) {
    while (auto entry = listing.next()) {
        // The outer test ends the loop at the end of the listing, the inner `*entry` skips a
        // single entry that failed.
        if (*entry && is_regular(**entry)) return std::move(**entry);
    }
    return std::nullopt;
}

}  // namespace mirelo
