#pragma once

#include <string>

#include "base/api_error.h"
#include "base/error.h"

namespace mirelo {

// The one sentence shown to the player for any error: its written sentence
// when it has one, else one chosen by its kind and causes.
std::string describe_error(const CoreError& error);

// describe_error for an error of the service client.
std::string into_user_message(ApiError error);

}  // namespace mirelo
