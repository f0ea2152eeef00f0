#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "install/record.h"
#include "records/manifest.h"

namespace mirelo {

// The sum of the build's file sizes.
std::uint64_t build_size(const Manifest& manifest);

// Bytes of the target build's files that differ from the installed build's.
// With nothing installed that is the whole build: a first install needs room
// for all of it.
std::uint64_t changed_bytes(const std::optional<Manifest>& installed, const Manifest& target);

// Bytes the engine would fetch: for each changed file a patch from the
// installed build when one is smaller than its missing chunks, otherwise its
// missing chunks, each distinct chunk counted once. Chunks of the installed
// build and, with a folder, of its chunk store count as present.
std::uint64_t estimate_download_bytes(const InstallIndex& record, const Manifest& target,
                                      const std::optional<std::filesystem::path>& folder);

}  // namespace mirelo
