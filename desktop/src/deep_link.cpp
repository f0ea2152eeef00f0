#include "deep_link.h"

#include <algorithm>

#include "base/unicode_text.h"

namespace mirelo {

namespace {

// Fixed, not taken from the product: the links are the launcher's own.
constexpr std::string_view prefix = "mirelo://";

bool is_id_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::optional<DeepLink> parse_deep_link(std::string_view text) {
    text = trim_white_space(text);
    if (!text.starts_with(prefix)) return std::nullopt;
    auto rest = text.substr(prefix.size());
    // Cut before the slashes are stripped, so that "game/abc/?x" becomes "game/abc".
    rest = rest.substr(0, rest.find_first_of("?#"));
    while (rest.starts_with('/')) rest.remove_prefix(1);
    while (rest.ends_with('/')) rest.remove_suffix(1);

    if (rest.empty() || rest == "library") return DeepLink::library();
    constexpr std::string_view game_prefix = "game/";
    if (!rest.starts_with(game_prefix)) return std::nullopt;
    auto id = rest.substr(game_prefix.size());
    // Drops whatever follows the id: "game/abc/news" gives "abc", while "game//abc" gives an empty
    // id and so no link.
    id = id.substr(0, id.find('/'));
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_id_character)) return std::nullopt;
    return DeepLink::game(std::string(id));
}

}  // namespace mirelo
