/*
 * Looks up link texts by key in JSON links. A missing key and a value that is not a string look
 * the same to callers: "/" for the product, nothing for a game.
 */
#include "catalogue/links.h"

namespace mirelo {

namespace {

std::optional<std::string> link_text(const json::Object& links, std::string_view key) {
    auto found = links.find(key);
    if (found == links.end() || !found->second.as_string()) return std::nullopt;
    return *found->second.as_string();
}

}  // namespace

std::string product_link(std::string_view key) { return product_link(product(), key); }

std::string product_link(const Product& product, std::string_view key) {
    return link_text(product.links, key).value_or("/");
}

std::optional<std::string> game_link(const Game& game, std::string_view key) { return link_text(game.links, key); }

}  // namespace mirelo
