/*
 * Checks a downloaded manifest before anything is built from it. The envelope's format word and
 * signature come first, then the payload is parsed and its own format and version are compared,
 * and last each file entry is checked for its path, duplicates and chunk sizes. The first failure
 * ends the check with a message, so a returned manifest has passed for all its files.
 */
#include "crypto/manifest_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "crypto/signature.h"
#include "json/record.h"
#include "records/relative_path.h"

namespace mirelo {

namespace {

// The overflow test matters: sizes 2^64 - 1 and 2 would otherwise wrap to 1 and match a file of
// size 1. A file without chunks passes only when its size is 0.
bool chunks_add_up(const ManifestFile& file) {
    std::uint64_t total = 0;
    for (const auto& [key, size] : file.chunks) {
        if (__builtin_add_overflow(total, size, &total)) return false;
    }
    return total == file.size;
}

// The limit is inclusive, so a chunk of exactly max_chunk_size bytes passes.
bool has_chunk_past_the_chunker(const ManifestFile& file) {
    return std::any_of(file.chunks.begin(), file.chunks.end(),
                       [](const ChunkRef& chunk) { return chunk.second > max_chunk_size; });
}

}  // namespace

Result<Manifest> verify_signed_manifest(const Envelope& envelope, std::string_view format_prefix,
                                        std::string_view release_key) {
    auto envelope_format = fmt::format("{}-signed-manifest", format_prefix);
    if (envelope.format != envelope_format) {
        return std::unexpected(
            CoreError::message(fmt::format("expected a {}, got {}", envelope_format, envelope.format)));
    }
    auto payload = TRY(verify_envelope(envelope, release_key));
    auto manifest = json::read_document<Manifest>(payload);
    if (!manifest) return std::unexpected(payload_json_error(std::move(manifest).error()));
    if (manifest->format != fmt::format("{}-manifest", format_prefix) || manifest->v != 1) {
        return std::unexpected(
            CoreError::message(fmt::format("unsupported manifest {} v{}", manifest->format, manifest->v)));
    }
    // Two entries for one file would be built by two workers into one staged file.
    std::unordered_set<std::string> named;
    named.reserve(manifest->files.size());
    for (const auto& file : manifest->files) {
        // Beyond "..", a leading '/', '\' and ':': no NUL and no ".launcher" first.
        if (!is_safe_manifest_path(file.path)) {
            return std::unexpected(CoreError::message(fmt::format("unsafe path in manifest: {}", file.path)));
        }
        // Duplicates are judged by what named_manifest_path returns, not by the path as written;
        // insert gives false when that name is already in the set.
        if (!named.insert(named_manifest_path(file.path)).second) {
            return std::unexpected(CoreError::message(fmt::format("path named twice in manifest: {}", file.path)));
        }
        if (!chunks_add_up(file)) {
            return std::unexpected(
                CoreError::message(fmt::format("chunks of {} do not add up to its size", file.path)));
        }
        // A chunk is held whole in memory while it is fetched and built.
        if (has_chunk_past_the_chunker(file)) {
            return std::unexpected(
                CoreError::message(fmt::format("a chunk of {} is larger than {} bytes", file.path, max_chunk_size)));
        }
    }
    return std::move(*manifest);
}

}  // namespace mirelo
