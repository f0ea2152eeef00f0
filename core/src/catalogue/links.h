#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "product/product.h"
#include "records/catalogue.h"

namespace mirelo {

// The text of the product's link `key`, or "/" when it has no such text.
std::string product_link(std::string_view key);
std::string product_link(const Product& product, std::string_view key);

// The text of the game's link `key`, if it has one.
std::optional<std::string> game_link(const Game& game, std::string_view key);

}  // namespace mirelo
