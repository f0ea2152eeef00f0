#pragma once

#include <expected>
#include <utility>

#include "app/error.h"

namespace mirelo {

template <class T>
using Result = std::expected<T, CoreError>;

namespace detail {

template <class T, class E>
T take_value(std::expected<T, E>&& result) {
    return std::move(*result);
}

template <class E>
void take_value(std::expected<void, E>&&) {}

}  // namespace detail

}  // namespace mirelo

// Evaluates an expected; on failure returns its error from the enclosing
// function, otherwise yields the value.
#define TRY(...)                                                    \
    __extension__({                                                 \
        auto&& try_result_ = (__VA_ARGS__);                         \
        if (!try_result_) {                                         \
            return std::unexpected(std::move(try_result_).error()); \
        }                                                           \
        ::mirelo::detail::take_value(std::move(try_result_));       \
    })
