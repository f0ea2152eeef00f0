#include "records/relative_path.h"

namespace mirelo {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The rules both kinds of relative path share.
bool stays_below_folder(std::string_view path) {
    return !path.starts_with('/') && !contains(path, "..") && !contains(path, "\\") && !contains(path, ":");
}

// The first component that names something: empty and "." ones join to the
// folder itself, so "./.launcher" reaches the engine's folder too.
std::string_view first_named_component(std::string_view path) {
    while (true) {
        auto end = path.find('/');
        auto component = path.substr(0, end);
        if (!component.empty() && component != ".") return component;
        if (end == std::string_view::npos) return {};
        path.remove_prefix(end + 1);
    }
}

}  // namespace

std::filesystem::path join_manifest_path(const std::filesystem::path& folder, std::string_view relative) {
    auto joined = folder;
    while (true) {
        auto end = relative.find('/');
        joined /= relative.substr(0, end);
        if (end == std::string_view::npos) return joined;
        relative.remove_prefix(end + 1);
    }
}

bool is_safe_manifest_path(std::string_view path) {
    if (!stays_below_folder(path) || contains(path, std::string_view("\0", 1))) return false;
    // A path with no named component is the game folder itself.
    auto first = first_named_component(path);
    return !first.empty() && first != ".launcher";
}

std::string named_manifest_path(std::string_view path) {
    std::string named;
    named.reserve(path.size());
    while (true) {
        auto end = path.find('/');
        auto component = path.substr(0, end);
        if (!component.empty() && component != ".") {
            if (!named.empty()) named.push_back('/');
            named.append(component);
        }
        if (end == std::string_view::npos) return named;
        path.remove_prefix(end + 1);
    }
}

bool is_safe_relative_path(std::string_view path) { return !path.empty() && stays_below_folder(path); }

}  // namespace mirelo
