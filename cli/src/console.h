#pragma once

#include <functional>
#include <string_view>

#include "json/value.h"

namespace mirelo::cli {

// Where the program's text goes: results on `out`, progress and error lines
// on `err`. Each call writes whole lines and flushes them.
struct Console {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
};

// The value indented by two blanks a level, keys in byte order, and a line
// feed, on standard output.
void print_json(const Console& console, const json::Value& value);

}  // namespace mirelo::cli
