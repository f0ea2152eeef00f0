/*
 * Finds where the chunks of the changed files already lie on this machine and records each place
 * in the run's chunk map. Sources are tried from cheap to costly: names in the chunk store,
 * offsets worked out from the installed manifest, and last the reading and cutting of local files.
 * Each step after the store adds only keys the map lacks, so the order of the steps decides which
 * location is used.
 */
#include "install/index.h"

#include <algorithm>
#include <string_view>

#include "install/chunker.h"
#include "install/patch.h"
#include "platform/fs.h"
#include "records/relative_path.h"

namespace mirelo {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t report_step = 8'388'608;

using KeySet = std::set<std::string_view, std::less<>>;

Result<void> add_stored_chunks(const fs::path& folder, ChunkMap& chunk_map) {
    auto store = chunk_store_dir(folder);
    // Made first, so that a folder without a store yet gives an empty listing to walk.
    TRY(platform::create_real_folders(folder, store));
    auto listing = TRY(platform::DirectoryListing::open(store));
    while (auto entry = listing.next()) {
        auto path = TRY(std::move(*entry));
        // ".part" files of an interrupted write and anything else are not chunks.
        auto name = path.filename().native();
        if (name.size() != 64) continue;
        // Stored chunks are read, hashed and linked into staging: only a
        // file of the store's own will do, and a link there is not one.
        auto type = platform::link_type(path);
        if (type && *type == platform::FileType::symlink) (void)platform::remove_file(path);
        // Overwrites a location the map already holds for this key, whereas the later steps leave
        // existing entries alone. The content is not checked against the name here.
        if (type && *type == platform::FileType::regular) chunk_map.insert_or_assign(name, StoredChunk{path});
    }
    return {};
}

// The installed file still holds what the record says it held, and that is
// what the installed manifest lists for it.
bool is_unchanged(const fs::path& local, const ManifestFile& installed, const InstallIndex& record) {
    auto entry = record.files.find(installed.path);
    // The record's size and time vouch only for the digest recorded with them. If the manifest
    // lists another digest, its chunk offsets need not fit this file.
    if (entry == record.files.end() || entry->second.sha256 != installed.sha256) return false;
    auto now = indexed_file(local, installed.sha256);
    return now && now->size == entry->second.size && now->mtime == entry->second.mtime;
}

void add_installed_chunks(InstallRun& run, const IndexContext& context, const KeySet& needed,
                          std::set<std::string, std::less<>>& covered) {
    // Returning here also leaves `covered` empty, so in verify mode the local copies of changed
    // files are candidates for cutting and get hashed instead of trusted.
    if (context.verify || !run.record.manifest) return;
    for (const auto& installed : run.record.manifest->files) {
        auto local = join_manifest_path(context.folder, installed.path);
        if (!is_unchanged(local, installed, run.record)) continue;
        // Chunk places in this file come from the manifest, so cutting it later would only repeat
        // the work.
        covered.insert(installed.path);
        if (needed.empty()) continue;
        std::uint64_t offset = 0;
        for (const auto& [key, size] : installed.chunks) {
            if (needed.contains(key) && !run.chunk_map.contains(key)) {
                run.chunk_map.emplace(key, ChunkInFile{local, offset, size});
            }
            // Advances for chunks nobody needs as well, because chunks lie end to end in manifest
            // order: sizes 100, 50 and 70 start at 0, 100 and 150.
            offset += size;
        }
    }
}

Result<void> cut_file(const IndexableFile& file, InstallRun& run, const IndexContext& context, const KeySet& needed,
                      std::uint64_t& bytes_indexed, std::uint64_t bytes_to_index) {
    auto report = [&] {
        report_progress(context.progress, context.manifest, InstallPhase::indexing,
                        {.done_bytes = std::min(bytes_indexed, bytes_to_index), .total_bytes = bytes_to_index});
    };
    auto in = TRY(platform::FileReader::open(file.path));
    // The callback holds `in` by reference, so the reader has to live as long as the chunker.
    Chunker chunker(launcher_chunker, [&in](std::span<char> buffer) -> Result<std::size_t> {
        return TRY(in.read(buffer.data(), buffer.size()));
    });
    std::uint64_t since_report = 0;
    while (auto chunk = TRY(chunker.next())) {
        auto digest = chunk_digest_hex(*chunk);
        // Polled for every chunk, so a cancel need not wait for the end of a large file.
        TRY(poll_control(context.control));
        if (needed.contains(digest.key) && !run.chunk_map.contains(digest.key)) {
            run.chunk_map.emplace(digest.key, ChunkInFile{file.path, digest.offset, digest.length});
        }
        bytes_indexed += digest.length;
        since_report += digest.length;
        if (since_report >= report_step) {
            // The excess over the step is dropped, not carried over. With chunks of 3 MiB the
            // first report comes at 9 MiB and the next at 18 MiB.
            since_report = 0;
            report();
        }
    }
    report();
    return {};
}

}  // namespace

std::optional<IndexableFile> next_indexable_file(std::span<const ManifestFile* const>& remaining,
                                                 const std::set<std::string, std::less<>>& covered,
                                                 const fs::path& folder, const ChunkMap& chunk_map) {
    while (!remaining.empty()) {
        const ManifestFile& file = *remaining.front();
        // Dropped from the caller's span before any check, so skipped files are not looked at
        // again and the caller's loop is bound to end.
        remaining = remaining.subspan(1);
        if (covered.contains(file.path) || file.chunks.empty()) continue;
        auto local = join_manifest_path(folder, file.path);
        // The entry itself, so a link is seen as one and skipped.
        auto type = platform::link_type(local);
        if (!type || *type != platform::FileType::regular) continue;
        auto size = platform::file_size(local);
        if (!size || *size == 0) continue;
        bool is_located = std::all_of(file.chunks.begin(), file.chunks.end(),
                                      [&](const ChunkRef& chunk) { return chunk_map.contains(chunk.first); });
        // One chunk without a location is enough to have the whole file cut.
        if (!chunk_map.empty() && is_located) continue;
        return IndexableFile{std::move(local), *size};
    }
    return std::nullopt;
}

Result<void> index_local_files(InstallRun& run, const IndexContext& context) {
    TRY(add_stored_chunks(context.folder, run.chunk_map));

    // Holds views of the keys inside the changed files' manifest entries, which must stay in place
    // until indexing is done.
    KeySet needed;
    for (const ManifestFile* file : run.changed) {
        for (const auto& chunk : file->chunks) needed.insert(chunk.first);
    }

    std::set<std::string, std::less<>> covered;
    add_installed_chunks(run, context, needed, covered);

    // Fixed before any cutting, so what cutting finds does not change it.
    std::vector<IndexableFile> to_index;
    std::span<const ManifestFile* const> remaining(run.changed);
    while (auto file = next_indexable_file(remaining, covered, context.folder, run.chunk_map)) {
        to_index.push_back(std::move(*file));
    }
    std::uint64_t bytes_to_index = 0;
    for (const auto& file : to_index) bytes_to_index += file.size;

    std::uint64_t bytes_indexed = 0;
    for (const auto& file : to_index) {
        // `bytes_indexed` runs on across files, so progress covers the whole list. The first file
        // that fails ends the indexing with its error.
        TRY(poll_control(context.control));
        TRY(cut_file(file, run, context, needed, bytes_indexed, bytes_to_index));
    }
    return {};
}

}  // namespace mirelo
