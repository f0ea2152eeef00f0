/*
 * Sends indented JSON and its line feed to `out` in one call.
 */
#include "console.h"

#include "json/writer.h"

namespace mirelo::cli {

void print_json(const Console& console, const json::Value& value) {
    console.out(json::to_text(value, json::Style::pretty) + "\n");
}

}  // namespace mirelo::cli
