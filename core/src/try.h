#pragma once

#include <expected>
#include <utility>

namespace mirelo::detail {

template <class T, class E>
T take_value(std::expected<T, E>&& result) {
    return std::move(*result);
}

template <class E>
void take_value(std::expected<void, E>&&) {}

}  // namespace mirelo::detail

// Evaluates a std::expected; on failure returns its error from the enclosing
// function, otherwise yields the value.
#define TRY(...)                                                    \
    __extension__({                                                 \
        auto&& try_result_ = (__VA_ARGS__);                         \
        if (!try_result_) {                                         \
            return std::unexpected(std::move(try_result_).error()); \
        }                                                           \
        ::mirelo::detail::take_value(std::move(try_result_));       \
    })
