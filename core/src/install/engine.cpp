#include "install/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "crypto/sha256.h"
#include "install/download.h"
#include "install/folder_paths.h"
#include "install/index.h"
#include "install/journal.h"
#include "install/parallel.h"
#include "install/patch.h"
#include "install/record.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "records/relative_path.h"

namespace mirelo {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t write_buffer_size = 1'048'576;
constexpr std::size_t max_assembly_workers = 8;
// Hashing installed files is bound by the cores and the page cache; past a
// few workers a disk only seeks more.
constexpr std::size_t max_checking_workers = 8;

struct PatchJob {
    const ManifestFile* file;
    const Patch* patch;
    fs::path local;
};

CoreError through_link(std::string_view path, const fs::path& link) {
    return CoreError::message(fmt::format("cannot install {}: {} is a link", path, link.string()));
}

// The first link on the way from `folder` to `relative`, not counting the
// path's own last component: renaming that replaces the link itself, but
// anything below a linked folder lies somewhere else.
std::optional<fs::path> link_on_the_way(const fs::path& folder, std::string_view relative) {
    auto joined = folder;
    while (true) {
        auto end = relative.find('/');
        if (end == std::string_view::npos) return std::nullopt;
        auto component = relative.substr(0, end);
        if (!component.empty() && component != ".") {
            joined /= component;
            if (platform::is_link(joined)) return joined;
        }
        relative.remove_prefix(end + 1);
    }
}

// The engine's own folders hold what it writes; each must be a real folder.
// Whatever else stands at one of their names is the engine's to remove: the
// run ends with what it found, and the next finds the name free.
Result<void> check_engine_folders(const fs::path& folder) {
    for (const auto& engine_folder :
         {folder / ".launcher", chunk_store_dir(folder), staging_dir(folder), previous_dir(folder)}) {
        if (!platform::is_real_folder_or_missing(engine_folder)) {
            bool is_link = platform::is_link(engine_folder);
            TRY(platform::remove_tree(engine_folder));
            return std::unexpected(CoreError::message(
                fmt::format("cannot install: {} is {}", engine_folder.string(), is_link ? "a link" : "not a folder")));
        }
    }
    return {};
}

// Every path the swap will move, checked before a journal can name it: a
// journal that cannot be carried out would stop every later install.
Result<void> check_written_paths(const fs::path& folder, const InstallRun& run) {
    auto check = [&](std::string_view path) -> Result<void> {
        if (auto link = link_on_the_way(folder, path)) return std::unexpected(through_link(path, *link));
        return {};
    };
    for (const ManifestFile* file : run.changed) TRY(check(file->path));
    for (const auto& path : run.removed) TRY(check(path));
    return {};
}

Result<void> read_exactly(platform::FileReader& in, char* out, std::uint64_t size) {
    for (std::uint64_t filled = 0; filled < size;) {
        auto count = TRY(in.read(out + filled, static_cast<std::size_t>(size - filled)));
        if (count == 0) return std::unexpected(CoreError::message("short read"));
        filled += count;
    }
    return {};
}

// Sizes are looked at before anything is read, and no more than the chunk's
// size is ever read: the bytes go into a buffer with room for that only.
Result<void> read_chunk(const StoredChunk& location, std::uint64_t size, char* out) {
    if (TRY(platform::file_size(location.path)) != size) return std::unexpected(CoreError::message("wrong size"));
    auto in = TRY(platform::FileReader::open(location.path));
    return read_exactly(in, out, size);
}

Result<void> read_chunk(const ChunkInFile& location, std::uint64_t size, char* out) {
    if (location.length != size) return std::unexpected(CoreError::message("wrong size"));
    auto in = TRY(platform::FileReader::open(location.path));
    TRY(in.seek(location.offset));
    return read_exactly(in, out, size);
}

// Reads the chunk's bytes, from where indexing found them, to `out` (room
// for the chunk's size); false unless they still are what the key says. A
// chunk this run fetched and checked itself is trusted without hashing it
// again: the file's digest still covers it.
bool local_chunk(const ChunkMap& chunk_map, const ChunkRef& chunk, char* out, bool is_trusted) {
    auto found = chunk_map.find(chunk.first);
    if (found == chunk_map.end()) return false;
    auto read =
        std::visit([&](const auto& location) { return read_chunk(location, chunk.second, out); }, found->second);
    if (!read) return false;
    return is_trusted || sha256_hex(std::string_view(out, static_cast<std::size_t>(chunk.second))) == chunk.first;
}

// A staged file is on the disk before the swap journal can name it: the swap
// renames it onto a path whose old file went aside, so no file system orders
// its data before that rename by itself, and after a power loss the record
// would vouch for an empty or zero-filled file. A program's mode goes with it.
// Its writing starts as soon as it is complete, so the disk works while the
// next files are built; the flush that waits for it comes once all are.
Result<void> start_flushing_staged_file(const fs::path& staged) { return platform::start_writeback(staged); }

Result<void> flush_staged_file(const fs::path& staged, bool is_executable) {
    return platform::sync_file(staged, is_executable);
}

// What one assembly worker keeps from file to file.
struct AssemblyWorker {
    platform::PageBuffer buffer;  // the write buffer, with room for one more chunk
    ChunkDecoder decoder;         // for chunks fetched again
};

// How far the assembly of one file has come, for the reports in file order.
struct AssemblySlot {
    std::size_t chunks_written = 0;
    bool is_built = false;
    // Bytes fetched again, by chunk; empty while none was.
    std::vector<std::uint64_t> fetched_again;
};

class Engine {
public:
    Engine(const fs::path& folder, const DownloadSource& source, const ProgressCallback& progress,
           const Manifest& manifest, const InstallControl& control, bool verify)
        : folder_(folder),
          source_(source),
          progress_(progress),
          manifest_(manifest),
          control_(control),
          verify_(verify),
          staging_(staging_dir(folder)) {}

    Result<InstallOutcome> run() {
        auto start = std::chrono::steady_clock::now();
        for (const auto& file : manifest_.files) {
            if (!is_safe_manifest_path(file.path)) {
                return std::unexpected(CoreError::message(fmt::format("unsafe path in manifest: {}", file.path)));
            }
        }
        TRY(check_engine_folders(folder_));
        TRY(platform::create_directories(folder_ / ".launcher"));
        TRY(replay_swap_journal(folder_));
        run_.record = read_install_index(folder_);

        TRY(check_files());
        list_changes();
        TRY(check_written_paths(folder_, run_));
        report(InstallPhase::indexing, {});
        TRY(index_local_files(run_, IndexContext{folder_, manifest_, control_, progress_, verify_}));
        TRY(patch_files());
        downloaded_ = patch_done_;
        auto totals = TRY(download_chunks(
            run_, DownloadContext{source_, control_, progress_, manifest_, chunk_store_dir(folder_), downloaded_}));
        fetched_list_ = std::move(totals.fetched);
        for (const auto& chunk : fetched_list_) fetched_.insert(chunk.key);
        TRY(assemble_files());
        TRY(finish());

        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        return InstallOutcome{manifest_.build, run_.changed.size(), downloaded_.load(), totals.reused_bytes,
                              seconds.count()};
    }

private:
    void report(InstallPhase phase, const ProgressCounts& counts) {
        report_progress(progress_, manifest_, phase, counts);
    }

    // What checking found of one file: its record entry when it is good.
    struct Finding {
        std::string path;
        std::optional<IndexedFile> entry;
    };

    // Files are looked at on a few workers, most of the time going into
    // hashing; their findings are taken in manifest order on this thread,
    // which alone reports and changes the run's state. The record is only
    // read while the workers run and updated once they are done.
    Result<void> check_files() {
        std::uint64_t total = 0;
        for (const auto& file : manifest_.files) total += file.size;
        const std::uint64_t files_total = manifest_.files.size();
        report(InstallPhase::checking, {.total_bytes = total, .files_total = files_total});
        std::vector<Finding> good;
        std::uint64_t done = 0;
        std::uint64_t files_done = 0;
        auto take = [&](std::size_t index, Result<Finding>& finding) -> Result<void> {
            if (!finding) return std::unexpected(std::move(finding).error());
            const auto& file = manifest_.files[index];
            if (finding->entry) {
                run_.good.insert(file.path);
                good.push_back(std::move(*finding));
            }
            done += file.size;
            ++files_done;
            report(InstallPhase::checking,
                   {.done_bytes = done, .total_bytes = total, .files_done = files_done, .files_total = files_total});
            return {};
        };
        const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
        TRY(parallel::run_tasks(
            manifest_.files.size(),
            {.workers = std::min(hardware, max_checking_workers),
             .stop = parallel::stop_on_first_failure,
             .control = &control_},
            [&](std::size_t index) { return check_file(manifest_.files[index]); }, take));
        for (auto& finding : good) run_.record.files.insert_or_assign(finding.path, std::move(*finding.entry));
        return {};
    }

    Result<Finding> check_file(const ManifestFile& file) const {
        Finding finding{file.path, std::nullopt};
        auto path = join_manifest_path(folder_, file.path);
        // A folder standing where the build has a file is simply not good,
        // and nor is a link: the engine owns the build's files, and one that
        // leads elsewhere is replaced by the file itself.
        auto type = platform::link_type(path);
        if (!type || *type != platform::FileType::regular) return finding;
        auto now = indexed_file(path, "");
        if (!now) return finding;
        std::string digest;
        auto entry = run_.record.files.find(file.path);
        if (!verify_ && entry != run_.record.files.end() && entry->second.size == now->size &&
            entry->second.mtime == now->mtime) {
            digest = entry->second.sha256;
        } else if (now->size == file.size) {
            digest = TRY(file_sha256(path));
        }
        if (now->size == file.size && digest == file.sha256) {
            now->sha256 = std::move(digest);
            finding.entry = std::move(*now);
        }
        return finding;
    }

    void list_changes() {
        for (const auto& file : manifest_.files) {
            if (!run_.good.contains(file.path)) run_.changed.push_back(&file);
        }
        if (!run_.record.manifest) return;
        std::set<std::string_view> target;
        for (const auto& file : manifest_.files) target.insert(file.path);
        for (const auto& file : run_.record.manifest->files) {
            // The record is local state: a path that could lead outside the
            // folder is left alone rather than moved.
            if (!target.contains(file.path) && is_safe_manifest_path(file.path)) run_.removed.push_back(file.path);
        }
    }

    std::uint64_t missing_bytes(const ManifestFile& file) const {
        std::uint64_t missing = 0;
        for (const auto& [key, size] : file.chunks) {
            if (!run_.chunk_map.contains(key)) missing += size;
        }
        return missing;
    }

    std::vector<PatchJob> patch_jobs() const {
        std::vector<PatchJob> jobs;
        const auto& installed = run_.record.build;
        if (!installed) return jobs;
        for (const ManifestFile* file : run_.changed) {
            if (file->patches.empty()) continue;
            std::uint64_t missing = missing_bytes(*file);
            for (const auto& patch : file->patches) {
                if (patch.from != *installed || patch.size >= missing) continue;
                auto local = join_manifest_path(folder_, file->path);
                auto type = platform::link_type(local);
                if (type && *type == platform::FileType::regular) jobs.push_back({file, &patch, std::move(local)});
                break;
            }
        }
        return jobs;
    }

    Result<void> patch_files() {
        auto jobs = patch_jobs();
        std::uint64_t total = 0;
        for (const auto& job : jobs) total += job.patch->size;
        for (const auto& job : jobs) {
            TRY(poll_control(control_));
            report(InstallPhase::patching,
                   {.done_bytes = patch_done_, .total_bytes = total, .downloaded_bytes = patch_done_});
            // A body longer than the patch the manifest declares is not that patch.
            auto bytes = TRY(source_.fetch(job.patch->key, {.max_bytes = job.patch->size, .control = &control_}));
            patch_done_ += bytes.size();
            report(InstallPhase::patching,
                   {.done_bytes = patch_done_, .total_bytes = total, .downloaded_bytes = patch_done_});
            if (sha256_hex(bytes) != job.patch->sha256) continue;
            auto staged = join_manifest_path(staging_, job.file->path);
            TRY(platform::create_real_folders(folder_, staged.parent_path()));
            if (!apply_patch(job.local, bytes, staged)) {
                (void)platform::remove_file(staged);
                continue;
            }
            if (TRY(file_sha256(staged)) != job.file->sha256) {
                (void)platform::remove_file(staged);
                continue;
            }
            // The patch wrote its bytes through; only a program's mode is left.
            if (job.file->exec) {
                TRY(platform::make_executable(staged));
                TRY(flush_staged_file(staged, true));
            }
            run_.patched.insert(job.file->path);
        }
        return {};
    }

    // Files are built on a few workers at once; their reports are put back
    // into file and chunk order, as if built one after another, and a file's
    // reports follow only once every file before it was built and checked.
    Result<void> assemble_files() {
        std::vector<const ManifestFile*> jobs;
        std::uint64_t total = 0;
        std::uint64_t largest = 0;
        for (const ManifestFile* file : run_.changed) {
            if (run_.patched.contains(file->path)) continue;
            jobs.push_back(file);
            total += file->size;
            for (const auto& chunk : file->chunks) largest = std::max(largest, chunk.second);
        }
        if (jobs.empty()) return {};

        std::vector<AssemblySlot> slots(jobs.size());
        std::mutex mutex;  // guards the slots and the report cursor
        std::size_t file_cursor = 0;
        std::size_t chunk_cursor = 0;
        std::uint64_t assembled = 0;
        std::uint64_t reported_downloaded = downloaded_.load();

        auto drain = [&] {
            while (file_cursor < jobs.size()) {
                AssemblySlot& slot = slots[file_cursor];
                const auto& chunks = jobs[file_cursor]->chunks;
                for (; chunk_cursor < slot.chunks_written; ++chunk_cursor) {
                    assembled += chunks[chunk_cursor].second;
                    if (!slot.fetched_again.empty()) reported_downloaded += slot.fetched_again[chunk_cursor];
                    report(InstallPhase::assembling,
                           {.done_bytes = assembled, .total_bytes = total, .downloaded_bytes = reported_downloaded});
                }
                if (chunk_cursor < chunks.size() || !slot.is_built) break;
                ++file_cursor;
                chunk_cursor = 0;
            }
        };
        auto on_chunk = [&](std::size_t index, std::uint64_t fetched_again) {
            std::lock_guard lock(mutex);
            AssemblySlot& slot = slots[index];
            if (fetched_again != 0) {
                slot.fetched_again.resize(jobs[index]->chunks.size());
                slot.fetched_again[slot.chunks_written] = fetched_again;
            }
            ++slot.chunks_written;
            drain();
        };

        // Each worker keeps its buffer and decoder from file to file.
        auto make_worker = [&] {
            return [&, own = AssemblyWorker{platform::PageBuffer(static_cast<std::size_t>(write_buffer_size + largest)),
                                            {}}](std::size_t index) mutable -> Result<void> {
                TRY(assemble_file(*jobs[index], own,
                                  [&](std::uint64_t fetched_again) { on_chunk(index, fetched_again); }));
                std::lock_guard lock(mutex);
                slots[index].is_built = true;
                drain();
                return {};
            };
        };
        // Files start in order, so every file before the first that failed
        // was built to its end: that failure, the first taken, is the one a
        // build one file after another would have met.
        TRY(parallel::run_tasks(
            jobs.size(),
            {.workers = max_assembly_workers, .stop = parallel::stop_on_first_failure, .control = &control_},
            make_worker, [](std::size_t, Result<void>& built) { return std::move(built); }));
        return parallel::run_tasks(
            jobs.size(),
            {.workers = max_assembly_workers, .stop = parallel::stop_on_first_failure, .control = &control_},
            [&](std::size_t index) {
                return flush_staged_file(join_manifest_path(staging_, jobs[index]->path), jobs[index]->exec);
            },
            [](std::size_t, Result<void>& flushed) { return std::move(flushed); });
    }

    // Builds one file in staging and checks it against its digest.
    Result<void> assemble_file(const ManifestFile& file, AssemblyWorker& worker,
                               const std::function<void(std::uint64_t)>& on_chunk) {
        auto staged = join_manifest_path(staging_, file.path);
        // Level by level, so a link planted in staging is never written through.
        TRY(platform::create_real_folders(folder_, staged.parent_path()));
        bool is_any_trusted = false;
        std::string digest;
        if (auto linked = link_stored_chunk(file, staged)) {
            digest = std::move(*linked);
            is_any_trusted = true;
            on_chunk(0);
        } else {
            digest = TRY(write_chunks(file, staged, worker, true, is_any_trusted, on_chunk));
        }
        if (digest != file.sha256 && is_any_trusted) {
            // A store file changed under us since this run wrote it: built
            // again with every chunk checked, the bad ones fetched again.
            bool none = false;
            digest = TRY(write_chunks(file, staged, worker, false, none, [](std::uint64_t) {}));
        }
        if (digest != file.sha256) return std::unexpected(CoreError(Corrupt{file.path}));
        if (file.exec) TRY(platform::make_executable(staged));
        return start_flushing_staged_file(staged);
    }

    // A file that is one chunk this run fetched is that chunk's store file:
    // given a second name in staging instead of being copied, then hashed.
    // The digest, or none when the file must be written after all. Only the
    // first such file of a chunk is linked, so no two game files ever share
    // their bytes.
    std::optional<std::string> link_stored_chunk(const ManifestFile& file, const fs::path& staged) {
        if (file.chunks.size() != 1) return std::nullopt;
        const auto& [key, size] = file.chunks.front();
        if (key != file.sha256 || size != file.size || !fetched_.contains(key)) return std::nullopt;
        auto found = run_.chunk_map.find(key);
        if (found == run_.chunk_map.end()) return std::nullopt;
        const auto* stored = std::get_if<StoredChunk>(&found->second);
        if (stored == nullptr) return std::nullopt;
        {
            std::lock_guard lock(linked_mutex_);
            if (!linked_.insert(key).second) return std::nullopt;
        }
        (void)platform::remove_file_if_exists(staged);
        if (!platform::hard_link(stored->path, staged)) return std::nullopt;
        auto digest = file_sha256(staged);
        if (digest && *digest == file.sha256) return std::move(*digest);
        // Written as any other file, which first takes this name away again.
        return std::nullopt;
    }

    // Writes the file's chunks to `staged` and answers the digest of what was
    // written. Each chunk is read straight into the write buffer.
    Result<std::string> write_chunks(const ManifestFile& file, const fs::path& staged, AssemblyWorker& worker,
                                     bool may_trust, bool& is_any_trusted,
                                     const std::function<void(std::uint64_t)>& on_chunk) {
        // A staged file left by an earlier run may be a second name of a
        // store file; writing through it would change the stored chunk.
        (void)platform::remove_file_if_exists(staged);
        auto out = TRY(platform::FileWriter::create(staged));
        Sha256 hash;
        std::size_t filled = 0;
        for (const auto& chunk : file.chunks) {
            char* at = worker.buffer.data() + filled;
            auto size = static_cast<std::size_t>(chunk.second);
            bool is_trusted = may_trust && fetched_.contains(chunk.first);
            std::uint64_t fetched_again = 0;
            if (local_chunk(run_.chunk_map, chunk, at, is_trusted)) {
                is_any_trusted = is_any_trusted || is_trusted;
            } else {
                auto found = run_.chunk_map.find(chunk.first);
                if (found != run_.chunk_map.end()) {
                    if (const auto* stored = std::get_if<StoredChunk>(&found->second)) {
                        (void)platform::remove_file(stored->path);
                    }
                }
                auto bytes = TRY(worker.decoder.download(source_, chunk.first, chunk.second, &control_));
                std::copy(bytes.begin(), bytes.end(), at);
                downloaded_ += chunk.second;
                fetched_again = chunk.second;
            }
            hash.update(std::string_view(at, size));
            filled += size;
            if (filled >= write_buffer_size) {
                TRY(out.write(std::string_view(worker.buffer.data(), filled)));
                filled = 0;
            }
            on_chunk(fetched_again);
        }
        TRY(out.write(std::string_view(worker.buffer.data(), filled)));
        TRY(out.close());
        return hash.finish_hex();
    }

    Result<void> finish() {
        const std::uint64_t files = manifest_.files.size();
        report(InstallPhase::finishing, {.done_bytes = 1,
                                         .total_bytes = 1,
                                         .files_done = files,
                                         .files_total = files,
                                         .downloaded_bytes = downloaded_.load()});
        // A file kept as it is may still have become a program in this build.
        for (const auto& file : manifest_.files) {
            if (file.exec && run_.good.contains(file.path)) {
                TRY(platform::make_executable(join_manifest_path(folder_, file.path)));
            }
        }
        InstallIndex record{manifest_.build, manifest_, {}};
        for (const auto& file : manifest_.files) {
            // Only a file this run built is taken from staging: one left there
            // by an earlier run says nothing about the file in place.
            std::optional<IndexedFile> entry;
            if (!run_.good.contains(file.path)) {
                if (auto staged = indexed_file(join_manifest_path(staging_, file.path), file.sha256)) {
                    entry = std::move(*staged);
                }
            }
            if (!entry) entry = TRY(indexed_file(join_manifest_path(folder_, file.path), file.sha256));
            record.files.insert_or_assign(file.path, std::move(*entry));
        }
        // The last look at the control: a cancel from here on meets a swap
        // already begun, and the run ends as it really did.
        TRY(poll_control(control_));
        if (run_.changed.empty() && run_.removed.empty()) {
            TRY(write_install_index(folder_, record));
            // What an interrupted earlier run left; nothing here will use it.
            (void)platform::remove_tree(staging_);
        } else {
            Journal journal{manifest_.build, {}, run_.removed, std::move(record)};
            journal.replace.reserve(run_.changed.size());
            for (const ManifestFile* file : run_.changed) journal.replace.push_back(file->path);
            TRY(write_and_apply_swap_journal(folder_, journal));
        }
        remove_chunk_store(chunk_store_dir(folder_));
        return {};
    }

    const fs::path& folder_;
    const DownloadSource& source_;
    const ProgressCallback& progress_;
    const Manifest& manifest_;
    const InstallControl& control_;
    const bool verify_;
    const fs::path staging_;
    InstallRun run_;
    std::uint64_t patch_done_ = 0;
    std::atomic<std::uint64_t> downloaded_{0};
    // Chunks this run fetched, decoded and checked.
    std::vector<ChunkToFetch> fetched_list_;
    std::unordered_set<std::string_view> fetched_;
    // Chunks whose store file became a staged file.
    std::mutex linked_mutex_;
    std::unordered_set<std::string_view> linked_;
};

}  // namespace

Result<InstallOutcome> install_build(const fs::path& folder, std::shared_ptr<const DownloadSource> source,
                                     const ProgressCallback& progress, const Manifest& manifest,
                                     std::shared_ptr<const InstallControl> control, bool verify) {
    // Nothing the engine meets may end the program, running out of memory
    // included: it becomes the run's error.
    try {
        return Engine(folder, *source, progress, manifest, *control, verify).run();
    } catch (const std::bad_alloc&) {
        return std::unexpected(CoreError::message("out of memory"));
    } catch (const std::exception& error) {
        return std::unexpected(CoreError::message(error.what()));
    }
}

}  // namespace mirelo
