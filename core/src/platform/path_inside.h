#pragma once

#include <filesystem>

namespace mirelo::platform {

// Two ways to ask whether `inner` is `outer` or lies below it; they differ
// where a link, a bind mount or ".." stands on the way.

// Judged by the paths' text alone, component by component; the disk is not asked.
bool path_text_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Judged by the folders the disk resolves the paths to, so a link or a bind mount on the way counts too.
bool resolves_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace mirelo::platform
