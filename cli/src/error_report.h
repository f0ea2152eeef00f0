#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace mirelo::cli {

// "Error: " and the outermost message, then under "Caused by:" each inner
// cause: indented alone, numbered from 0 when there are several. Ends with a
// line feed.
std::string error_report(const std::vector<std::string>& chain);
std::string error_report(const CoreError& error);

}  // namespace mirelo::cli
