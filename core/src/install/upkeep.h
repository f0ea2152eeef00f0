#pragma once

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "records/manifest.h"

namespace mirelo {

// Puts back the files the last swap moved aside with the install record they
// had, then deletes `previous`. Where that swap found no record, the record
// is deleted and the folder's build is unknown afterwards. A swap left
// pending is given up.
[[nodiscard]] Result<void> rollback_to_previous(const std::filesystem::path& folder);

// Deletes the installed build's files (with those a pending swap has already
// moved into place) and ".launcher", then the folders that held those files
// once they are empty, up to the game folder itself. Saves and anything else
// the build does not list stay. Never fails.
void uninstall_folder(const std::filesystem::path& folder);

bool has_previous_build(const std::filesystem::path& folder);

// Every manifest file exists below `folder` with the manifest's size.
bool files_match_manifest(const std::filesystem::path& folder, const Manifest& manifest);

std::uint64_t chunk_store_size(const std::filesystem::path& folder);
// The bytes freed.
[[nodiscard]] Result<std::uint64_t> clear_chunk_store(const std::filesystem::path& folder);

}  // namespace mirelo
