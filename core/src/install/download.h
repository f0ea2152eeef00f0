#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "install/control.h"
#include "install/progress.h"
#include "install/source.h"
#include "records/manifest.h"

namespace mirelo {

// At most this many chunk fetches run at once.
inline constexpr std::size_t max_chunk_downloads = 8;

// The remote key of a chunk: "chunks/{first two digits}/{key}.zst".
std::string remote_chunk_key(std::string_view key);

// One worker's zstd decoder and chunk buffer, kept from chunk to chunk: once
// the buffer has the largest chunk's size, a download allocates nothing.
class ChunkDecoder {
public:
    ChunkDecoder();
    ChunkDecoder(ChunkDecoder&&) noexcept;
    ChunkDecoder& operator=(ChunkDecoder&&) noexcept;
    ~ChunkDecoder();

    // Room for chunks of up to `size` bytes without a new buffer.
    void reserve(std::uint64_t size);

    // As download_chunk below, but the body is decoded as it arrives, straight
    // into this decoder's buffer, and the bytes are a view of that buffer,
    // valid until the next call.
    [[nodiscard]] Result<std::string_view> download(const DownloadSource& source, std::string_view key,
                                                    std::uint64_t size, const InstallControl* control = nullptr);
    // As decode_chunk below, into this decoder's buffer.
    [[nodiscard]] Result<std::string_view> decode(std::string_view compressed, std::string_view key,
                                                  std::uint64_t size);

private:
    class State;
    std::unique_ptr<State> state_;
};

// A fetched chunk decoded and checked: exactly `size` bytes whose SHA-256 is
// `key`, else Corrupt "a downloaded part". Decoding stops as soon as the
// output passes `size`, so a small object cannot expand without bound.
[[nodiscard]] Result<std::string> decode_chunk(std::string_view compressed, std::string_view key, std::uint64_t size);

// The most bytes a chunk of `size` decoded bytes can take as a zstd object:
// a larger reply is no such chunk and is refused as it arrives.
std::uint64_t chunk_object_bound(std::uint64_t size);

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
// to the chunk map as stored. Pause is looked at before each fetch starts,
// cancel also while a fetch runs. A chunk that fails does not stop the
// others, but one whose fetch used its attempts on a server that cannot be
// reached starts no further fetch. Fails, after every running fetch has
// ended, with the failure that came first; the chunks stored stay.
[[nodiscard]] Result<DownloadTotals> download_chunks(InstallRun& run, const DownloadContext& context);

}  // namespace mirelo
