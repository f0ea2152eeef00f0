/*
 * Makes CoreError the one error type that each Result carries.
 */
#pragma once

#include <expected>

#include "app/error.h"
#include "try.h"

namespace mirelo {

template <class T>
using Result = std::expected<T, CoreError>;

}  // namespace mirelo
