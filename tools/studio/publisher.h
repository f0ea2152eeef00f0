#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue.h"
#include "app/envelope.h"
#include "app/manifest.h"
#include "app/result.h"
#include "json/record.h"

namespace mirelo::studio {

// A zstd frame that rebuilds `new_bytes` when decoded with `old_bytes` as a
// raw-content prefix.
std::string make_patch(std::string_view old_bytes, std::string_view new_bytes, int level = 19);

}  // namespace mirelo::studio
