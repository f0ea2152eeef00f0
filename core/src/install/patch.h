#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirelo {

// Rebuilds a file from its old version and a zstd patch made with the old
// bytes as a raw-content prefix (windows up to 2^31 bytes). The old file is
// copied to an unnamed file beside the new one and mapped, so it may change
// meanwhile without harm. Frames that give their size are decoded straight
// into the new file, mapped; others stream through 8,192-byte steps. A
// failure leaves the partly written file for the caller to delete. The new
// file's bytes are on the disk when it returns. Neither size nor digest of
// the result is checked.
[[nodiscard]] Result<void> apply_patch(const std::filesystem::path& old_path, std::string_view patch,
                                       const std::filesystem::path& new_path);

// SHA-256 of a file's whole content, 64 lower-case hexadecimal digits.
[[nodiscard]] Result<std::string> file_sha256(const std::filesystem::path& path);

// The game folder's chunk store: folder/.launcher/chunks.
std::filesystem::path chunk_store_dir(const std::filesystem::path& folder);

}  // namespace mirelo
