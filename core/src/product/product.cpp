#include "product/product.h"

#include <cstdio>
#include <cstdlib>

namespace mirelo {

json::Parsed<Product> read_product(std::string_view text) {
    json::Reader reader(text);
    // The top level must be an object; the array form is for nested records.
    if (reader.peek() != '{') return std::unexpected(reader.invalid_type("struct Product"));
    return json::read_document<Product>(text);
}

Product parse_embedded_product() { return parse_product_or_stop(embedded_product_text()); }

Product parse_product_or_stop(std::string_view text) {
    auto parsed = read_product(text);
    if (!parsed) {
        // A build defect: the text is fixed at build time.
        std::fprintf(stderr, "the embedded product.json is valid: %s\n", parsed.error().text().c_str());
        std::abort();
    }
    return std::move(*parsed);
}

const Product& product() {
    static const Product instance = parse_embedded_product();
    return instance;
}

json::Value product_to_json(const Product& product) { return json::to_value(product); }

}  // namespace mirelo
