#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "install/chunk_decoder.h"
#include "install/control.h"
#include "install/progress.h"
#include "install/source.h"
#include "records/manifest.h"

namespace mirelo {

// At most this many chunk fetches run at once.
inline constexpr std::size_t max_chunk_downloads = 8;

// Fetches, decodes and checks one chunk; a cancel of `control` ends even a
// transfer under way. The source's errors come back unchanged.
[[nodiscard]] Result<std::string> download_chunk(const DownloadSource& source, std::string_view key, std::uint64_t size,
                                                 const InstallControl* control = nullptr);

// Writes a chunk's decoded bytes to "{key}.part" in the store and moves it
// over "{key}"; returns the stored file's path.
[[nodiscard]] Result<std::filesystem::path> store_chunk(const std::filesystem::path& store, std::string_view key,
                                                        std::string_view bytes);

// Deletes the chunk store with everything in it, ignoring failures. The
// files go on a few threads at once: dropping a file's cached pages is most
// of the cost of deleting it, and the kernel does that outside the folder's
// lock.
void remove_chunk_store(const std::filesystem::path& store);

struct ChunkToFetch {
    std::string key;
    std::uint64_t size = 0;

    friend bool operator==(const ChunkToFetch&, const ChunkToFetch&) = default;
};

// Every chunk of the changed, unpatched files that the chunk map lacks, in
// file and chunk order, each key once.
std::vector<ChunkToFetch> chunks_to_download(const InstallRun& run);

// What the downloading phase fixes for the outcome.
struct DownloadTotals {
    std::uint64_t download_total = 0;   // decoded bytes of the chunks to fetch
    std::uint64_t reused_bytes = 0;     // bytes of the files to assemble that need no download
    std::vector<ChunkToFetch> fetched;  // chunks_to_download(run), every one fetched and stored
};

// Everything the downloading phase shares with the rest of the run.
struct DownloadContext {
    const DownloadSource& source;
    const InstallControl& control;
    const ProgressCallback& progress;
    const Manifest& manifest;
    std::filesystem::path store;  // the chunk store folder, created by indexing
    // Holds the patch bytes received on entry; grows by each chunk stored.
    std::atomic<std::uint64_t>& downloaded;
};

// The downloading phase: fetches chunks_to_download(run) with at most
// max_chunk_downloads at once, keeps the average rate under the control's
// bandwidth limit (read again for every chunk), stores each chunk and adds it
// to the chunk map as stored. Pause and cancel are looked at before each
// fetch starts; running fetches finish and store their chunk. Fails, after
// every running fetch has ended, with the failure that came first.
[[nodiscard]] Result<DownloadTotals> download_chunks(InstallRun& run, const DownloadContext& context);

}  // namespace mirelo
