#include "studio/publisher.h"

#include <zstd.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "crypto/sha256.h"
#include "install/chunker.h"
#include "json/utf8.h"
#include "platform/fs.h"
#include "records/relative_path.h"

namespace mirelo::studio {

namespace {

namespace fs = std::filesystem;

struct FreeEncoder {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

CoreError failure(std::string text) { return CoreError::message(std::move(text)); }

// zstd's result codes carry its errors; the library's name for one is its text.
Result<std::size_t> checked(std::size_t result) {
    if (ZSTD_isError(result)) return std::unexpected(failure(ZSTD_getErrorName(result)));
    return result;
}

// Whether a stored object stands at `path`; a status that cannot be read is an error.
Result<bool> is_stored(const fs::path& path) {
    std::error_code error;
    bool exists = fs::exists(path, error);
    if (error) return std::unexpected(failure(fmt::format("read {}: {}", path.string(), error.message())));
    return exists;
}

// Written beside the target first, so a stored object is never half there.
Result<void> store_object(const fs::path& path, std::string_view bytes) {
    TRY(platform::create_directories(path.parent_path()));
    auto temporary = path;
    temporary += ".part";
    TRY(platform::write_file_synced(temporary, bytes));
    TRY(platform::rename_replace(temporary, path));
    return {};
}

Result<std::string> compress(std::string_view bytes, int level) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    auto size = TRY(checked(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level)));
    out.resize(size);
    return out;
}

// Manifest paths of every file below `source`, sorted.
Result<std::vector<std::string>> build_files(const fs::path& source) {
    std::vector<std::string> paths;
    std::error_code error;
    fs::recursive_directory_iterator walk(source, error);
    if (error) return std::unexpected(failure(fmt::format("read {}: {}", source.string(), error.message())));
    for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error) return std::unexpected(failure(fmt::format("read {}: {}", source.string(), error.message())));
        const auto& entry = *walk;
        auto relative = entry.path().lexically_relative(source).generic_string();
        auto status = entry.symlink_status(error);
        if (error) return std::unexpected(failure(fmt::format("read {}: {}", entry.path().string(), error.message())));
        if (fs::is_symlink(status)) {
            return std::unexpected(failure(fmt::format("links are not published: {}", relative)));
        }
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) return std::unexpected(failure(fmt::format("not a file: {}", relative)));
        if (!is_safe_manifest_path(relative)) {
            return std::unexpected(failure(fmt::format("unsafe path in build: {}", relative)));
        }
        if (!json::is_valid_utf8(relative)) return std::unexpected(failure(fmt::format("not UTF-8: {}", relative)));
        paths.push_back(std::move(relative));
    }
    if (error) return std::unexpected(failure(fmt::format("read {}: {}", source.string(), error.message())));
    std::sort(paths.begin(), paths.end());
    return paths;
}

Result<std::vector<ChunkRef>> store_chunks(std::string_view bytes, const PublishRequest& request,
                                           PublishedBuild& published) {
    std::vector<ChunkRef> chunks;
    std::string_view rest = bytes;
    Chunker chunker(launcher_chunker, [&rest](std::span<char> out) -> Result<std::size_t> {
        std::size_t count = std::min(rest.size(), out.size());
        std::memcpy(out.data(), rest.data(), count);
        rest.remove_prefix(count);
        return count;
    });
    while (auto chunk = TRY(chunker.next())) {
        auto digest = chunk_digest_hex(*chunk);
        auto path = request.storage / chunk_remote_key(digest.key);
        if (!TRY(is_stored(path))) {
            TRY(store_object(path, TRY(compress(chunk->bytes, request.chunk_level))));
            ++published.chunks_written;
        }
        chunks.emplace_back(std::move(digest.key), digest.length);
    }
    return chunks;
}

Result<std::vector<Patch>> store_patches(const std::string& path, std::string_view bytes, const std::string& sha256,
                                         const PublishRequest& request, PublishedBuild& published) {
    std::vector<Patch> patches;
    for (const auto& earlier : request.earlier) {
        auto old_path = join_manifest_path(earlier.folder, path);
        std::error_code error;
        if (fs::is_symlink(old_path, error) || !fs::is_regular_file(old_path, error)) continue;
        auto old_bytes = TRY(platform::read_file(old_path));
        auto old_sha256 = sha256_hex(old_bytes);
        if (old_sha256 == sha256) continue;
        std::string key = fmt::format("patches/{}/{}.zst", old_sha256, sha256);
        auto patch_path = request.storage / key;
        // The key names both contents, so a stored object serves as it is; the
        // manifest describes the bytes the storage holds.
        bool is_new = !TRY(is_stored(patch_path));
        std::string patch =
            is_new ? TRY(make_patch(old_bytes, bytes, request.patch_level)) : TRY(platform::read_file(patch_path));
        // A patch no smaller than the file would never be chosen.
        if (patch.size() >= bytes.size()) continue;
        if (is_new) {
            TRY(store_object(patch_path, patch));
            ++published.patches_written;
        }
        patches.push_back(Patch{earlier.build, std::move(key), patch.size(), sha256_hex(patch)});
    }
    return patches;
}

bool is_executable(const fs::path& file) {
    std::error_code error;
    auto status = fs::status(file, error);
    return !error && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

std::string chunk_remote_key(std::string_view key) { return fmt::format("chunks/{}/{}.zst", key.substr(0, 2), key); }

Result<PublishedBuild> publish_build(const PublishRequest& request, const SigningKey& key) {
    // The build id names the manifest's file.
    if (request.build.empty() || request.build.find('/') != std::string::npos ||
        !is_safe_manifest_path(request.build)) {
        return std::unexpected(failure(fmt::format("unsafe build id: {}", request.build)));
    }
    // The launcher's JSON reader refuses a manifest with any other bytes.
    for (const auto* text : {&request.format_prefix, &request.build, &request.commit, &request.flavour}) {
        if (!json::is_valid_utf8(*text)) return std::unexpected(failure(fmt::format("not UTF-8: {}", *text)));
    }
    PublishedBuild published;
    Manifest& manifest = published.manifest;
    manifest = Manifest{
        request.format_prefix + "-manifest", 1, request.build, request.commit, request.flavour, request.created, {}};
    std::uint64_t total_bytes = 0;
    for (const auto& path : TRY(build_files(request.source))) {
        auto file_path = join_manifest_path(request.source, path);
        auto bytes = TRY(platform::read_file(file_path));
        ManifestFile file{path, bytes.size(), sha256_hex(bytes), {}, {}, is_executable(file_path)};
        file.chunks = TRY(store_chunks(bytes, request, published));
        file.patches = TRY(store_patches(path, bytes, file.sha256, request, published));
        total_bytes += file.size;
        manifest.files.push_back(std::move(file));
    }

    published.envelope = sign_envelope(key, request.format_prefix + "-signed-manifest", request.kid,
                                       json::write_document(manifest, json::Style::compact));
    std::string envelope_text = write_envelope(published.envelope);
    published.manifest_file = request.storage / "manifests" / (request.build + ".json");
    TRY(store_object(published.manifest_file, envelope_text));

    published.channel = Channel{
        .channel = request.channel,
        .build = request.build,
        .manifest = fmt::format("{}/manifests/{}.json", request.storage_url, request.build),
        .manifest_sha256 = sha256_hex(envelope_text),
        .total_bytes = total_bytes,
        .notes = request.notes,
        .min_launcher = request.min_launcher,
        .dl_token = "",
        .dl_token_expires = 0,
    };
    return published;
}

Game catalogue_game(Game game, std::string format_prefix, const SigningKey& key) {
    game.contract.format_prefix = std::move(format_prefix);
    game.release_public_key = key.public_key_base64();
    return game;
}

Result<std::string> make_patch(std::string_view old_bytes, std::string_view new_bytes, int level) {
    std::unique_ptr<ZSTD_CCtx, FreeEncoder> encoder(ZSTD_createCCtx());
    if (!encoder) return std::unexpected(failure("cannot create a zstd encoder"));
    // The window must reach back across the whole old file.
    std::uint64_t reach = old_bytes.size() + new_bytes.size();
    int window_log = std::clamp(static_cast<int>(std::bit_width(reach)), 10, 31);
    TRY(checked(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_compressionLevel, level)));
    TRY(checked(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_windowLog, window_log)));
    TRY(checked(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_enableLongDistanceMatching, 1)));
    TRY(checked(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_checksumFlag, 1)));
    TRY(checked(ZSTD_CCtx_refPrefix(encoder.get(), old_bytes.data(), old_bytes.size())));
    std::string patch(ZSTD_compressBound(new_bytes.size()), '\0');
    auto size =
        TRY(checked(ZSTD_compress2(encoder.get(), patch.data(), patch.size(), new_bytes.data(), new_bytes.size())));
    patch.resize(size);
    return patch;
}

}  // namespace mirelo::studio
