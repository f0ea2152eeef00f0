/*
 * Gets the chunks that the changed files still lack into the chunk store. The list comes from the
 * run's state, so indexing and patching must have filled chunk_map and patched before it is built.
 * download_chunks then works through it on several workers: each fetches and decodes with its own
 * decoder, waits as the shared RateLimiter tells it, stores the bytes and reports progress under
 * one mutex. The finished paths go into the run's chunk map, where assembly looks them up.
 */
#include "install/download.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "install/parallel.h"
#include "platform/fs.h"

namespace mirelo {

namespace {

CoreError bad_part() { return CoreError(Corrupt{"a downloaded part"}); }

// The average rate of the phase, measured from its start, stays under the limit.
struct RateLimiter {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::uint64_t bytes = 0;

    // Adds the chunk to the sum and returns how long the caller must wait for the average to fall
    // to the limit. With 3,000,000 bytes counted at a limit of 1,000,000, 3 s are due; if 2 s have
    // passed, the delay is 1 s. The caller sleeps after the lock is released, so a waiting worker
    // holds up no other.
    std::chrono::duration<double> delay_for(std::uint64_t size, std::uint64_t limit) {
        std::lock_guard lock(mutex);
        bytes += size;
        // Zero means no limit. The bytes are already counted, so a limit set in mid-phase also
        // weighs what came before it.
        if (limit == 0) return {};
        std::chrono::duration<double> due(static_cast<double>(bytes) / static_cast<double>(limit));
        std::chrono::duration<double> delay = due - (std::chrono::steady_clock::now() - start);
        return delay.count() > 0 ? delay : std::chrono::duration<double>{};
    }

    double seconds_since_start() const {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return elapsed > 0 ? elapsed : 0;
    }
};

std::uint64_t bytes_per_second(std::uint64_t bytes, double elapsed) {
    // Time counts as at least a millisecond, so 500 bytes at 0 s give 500,000 rather than a
    // division by zero.
    double rate = static_cast<double>(bytes) / std::max(elapsed, 0.001);
    if (!(rate > 0)) return 0;
    // The maximum rounds up to 2^64 as a double, which no longer fits; casting such a value would
    // be undefined, hence >= and not >.
    if (rate >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(rate);
}

}  // namespace

Result<std::string> download_chunk(const DownloadSource& source, std::string_view key, std::uint64_t size,
                                   const InstallControl* control) {
    ChunkDecoder decoder;
    return std::string(TRY(decoder.download(source, key, size, control)));
}

Result<std::filesystem::path> store_chunk(const std::filesystem::path& store, std::string_view key,
                                          std::string_view bytes) {
    // The key becomes a file name, so its form is checked before it is joined to the store path.
    if (!is_chunk_key(key)) return std::unexpected(bad_part());
    std::filesystem::path final_path = store / std::string(key);
    std::filesystem::path part_path = store / (std::string(key) + ".part");
    // The store is a cache that assembly checks chunk by chunk, so a torn
    // write after a crash costs a fetch, not a file: no flush to the disk.
    auto out = TRY(platform::FileWriter::create(part_path));
    TRY(out.write(bytes));
    TRY(out.close());
    // Comes after write and close have succeeded, so a failed write never shows under the key's
    // name.
    TRY(platform::rename_replace(part_path, final_path));
    return final_path;
}

void remove_chunk_store(const std::filesystem::path& store) {
    // Gathered first because the count sets the number of workers: 40 files give 40 / 16 + 1 = 3,
    // and from 128 files on it stays at 9.
    std::vector<std::filesystem::path> files;
    if (auto listing = platform::DirectoryListing::open(store)) {
        while (auto entry = listing->next()) {
            // A listing error only ends the gathering; remove_tree below still takes on the rest.
            if (!*entry) break;
            files.push_back(std::move(**entry));
        }
    }
    // The calling thread is one of the workers, and the only one for a few files.
    (void)parallel::run_tasks(files.size(), {.workers = std::min(max_chunk_downloads, files.size() / 16) + 1},
                              [&](std::size_t index) -> Result<void> {
                                  (void)platform::remove_file(files[index]);
                                  return {};
                              });
    // The folder, and whatever was no plain file.
    (void)platform::remove_tree(store);
}

std::vector<ChunkToFetch> chunks_to_download(const InstallRun& run) {
    std::vector<ChunkToFetch> list;
    // These views point at the manifest's keys, not at the copies in list, whose strings move when
    // the vector grows.
    std::set<std::string_view> listed;
    for (const ManifestFile* file : run.changed) {
        // A patched file is already complete in staging. A chunk it shares with an unpatched file
        // is still listed through that file.
        if (run.patched.contains(file->path)) continue;
        for (const auto& [key, size] : file->chunks) {
            if (run.chunk_map.contains(key) || listed.contains(key)) continue;
            listed.insert(key);
            list.push_back(ChunkToFetch{key, size});
        }
    }
    return list;
}

Result<DownloadTotals> download_chunks(InstallRun& run, const DownloadContext& context) {
    DownloadTotals totals;
    totals.fetched = chunks_to_download(run);
    const std::vector<ChunkToFetch>& list = totals.fetched;
    std::uint64_t assembly_total = 0;
    for (const ManifestFile* file : run.changed) {
        if (!run.patched.contains(file->path)) assembly_total += file->size;
    }
    for (const auto& chunk : list) totals.download_total += chunk.size;
    // Files of 100 bytes in total that need 30 fetched reuse 70. The comparison keeps the unsigned
    // subtraction from wrapping when the manifest's sizes do not add up.
    totals.reused_bytes = assembly_total > totals.download_total ? assembly_total - totals.download_total : 0;
    if (list.empty()) return totals;

    std::mutex report_mutex;
    std::uint64_t chunk_bytes = 0;  // guarded by report_mutex, so reports only grow
    if (totals.download_total != 0) {
        report_progress(
            context.progress, context.manifest, InstallPhase::downloading,
            {.done_bytes = 0, .total_bytes = totals.download_total, .downloaded_bytes = context.downloaded});
    }

    RateLimiter limiter;
    std::uint64_t largest = 0;
    for (const auto& chunk : list) largest = std::max(largest, chunk.size);

    auto run_task = [&](ChunkDecoder& decoder, const ChunkToFetch& chunk) -> Result<std::filesystem::path> {
        auto bytes = TRY(decoder.download(context.source, chunk.key, chunk.size, &context.control));
        auto delay = limiter.delay_for(chunk.size, context.control.bandwidth_limit.load());
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        auto stored = TRY(store_chunk(context.store, chunk.key, bytes));
        {
            // Held across the callback too, so reports go out one at a time.
            std::lock_guard lock(report_mutex);
            chunk_bytes += chunk.size;
            // Starts from the patch bytes, unlike chunk_bytes: after 50 bytes of patches and a
            // first chunk of 20, done_bytes is 20 and downloaded_bytes 70.
            std::uint64_t downloaded = context.downloaded += chunk.size;
            report_progress(context.progress, context.manifest, InstallPhase::downloading,
                            {.done_bytes = chunk_bytes,
                             .total_bytes = totals.download_total,
                             .downloaded_bytes = downloaded,
                             .bytes_per_second = bytes_per_second(chunk_bytes, limiter.seconds_since_start())});
        }
        return stored;
    };
    // Each worker keeps one decoder, with room for the largest chunk.
    auto make_worker = [&] {
        ChunkDecoder decoder;
        decoder.reserve(largest);
        return [&, decoder = std::move(decoder)](std::size_t index) mutable { return run_task(decoder, list[index]); };
    };
    // A chunk stored is kept in the map even when another fails: it is on disk.
    auto take = [&](std::size_t index, Result<std::filesystem::path>& stored) -> Result<void> {
        // Workers never touch the map; they read only list, which must stay unchanged while they
        // run.
        if (stored) run.chunk_map.insert_or_assign(list[index].key, StoredChunk{std::move(*stored)});
        return {};
    };
    TRY(parallel::run_tasks(
        list.size(),
        {.workers = max_chunk_downloads, .stop = parallel::stop_on_connection_failure, .control = &context.control},
        make_worker, take));
    return totals;
}

}  // namespace mirelo
