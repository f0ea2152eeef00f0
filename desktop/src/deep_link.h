#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

// What a mirelo:// link points to: the library, or one game.
struct DeepLink {
    enum class Kind { Library, Game };
    Kind kind = Kind::Library;
    std::string game_id;  // only for Game

    static DeepLink library() { return DeepLink{}; }
    static DeepLink game(std::string id) { return DeepLink{Kind::Game, std::move(id)}; }

    friend bool operator==(const DeepLink&, const DeepLink&) = default;
};

// "mirelo://library" (or nothing after the prefix) and "mirelo://game/<id>",
// blanks around, slashes at the ends, a query and a fragment ignored; an id
// holds only ASCII letters, digits, "-" and "_". None for any other text.
std::optional<DeepLink> parse_deep_link(std::string_view text);

}  // namespace mirelo
