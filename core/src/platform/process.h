#pragma once

#include <cstdint>

namespace mirelo::platform {

std::uint32_t current_process_id();

}  // namespace mirelo::platform
