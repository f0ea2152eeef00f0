/*
 * Ties the core's fallible functions to one error type, CoreError.
 */
#pragma once

#include <expected>

#include "base/error.h"
#include "try.h"

namespace mirelo {

template <class T>
using Result = Expected<T, CoreError>;

}  // namespace mirelo
