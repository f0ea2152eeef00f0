#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "base/result.h"
#include "install/control.h"
#include "install/progress.h"
#include "records/manifest.h"

namespace mirelo {

using ChunkMap = decltype(InstallRun::chunk_map);

// A changed file's local copy that is worth cutting into chunks.
struct IndexableFile {
    std::filesystem::path path;
    std::uint64_t size = 0;

    friend bool operator==(const IndexableFile&, const IndexableFile&) = default;
};

// The next file of `remaining` to cut, dropping it and every file skipped
// before it from `remaining`; none once `remaining` is used up. Skipped: files
// the installed build already covers, missing or empty local copies, anything
// but a regular file, files without chunks and files whose chunks are all
// located already.
std::optional<IndexableFile> next_indexable_file(std::span<const ManifestFile* const>& remaining,
                                                 const std::set<std::string, std::less<>>& covered,
                                                 const std::filesystem::path& folder, const ChunkMap& chunk_map);

struct IndexContext {
    const std::filesystem::path& folder;
    const Manifest& manifest;  // the target build
    const InstallControl& control;
    const ProgressCallback& progress;
    bool verify = false;  // the installed build's files are not trusted as a source
};

// Fills the run's chunk map with every chunk a changed file needs that is on
// the machine already: first the chunk store, then the unchanged files of the
// installed build (located through its manifest, never read), then the local
// copies of the changed files, cut and hashed. The first location found wins.
// Reports "indexing" after every further 8 MiB of a file and at its end.
[[nodiscard]] Result<void> index_local_files(InstallRun& run, const IndexContext& context);

}  // namespace mirelo
