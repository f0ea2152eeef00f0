#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "try.h"

namespace mirelo::json {

// A reading error: what went wrong and where. Line and column count from 1;
// the column counts bytes. A line of 0 means the position is not known yet.
struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "{message} at line {line} column {column}".
    std::string text() const;

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Parsed = Expected<T, Error>;

}  // namespace mirelo::json
