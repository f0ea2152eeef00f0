#include "studio/publisher.h"

// For ZSTD_c_stableInBuffer; the library comes from the same package as the header.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "crypto/sha256.h"
#include "install/chunker.h"
#include "install/patch.h"
#include "json/utf8.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "records/relative_path.h"

namespace mirelo::studio {

namespace {

namespace fs = std::filesystem;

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

// A file cut and hashed as it is read, so memory stays bounded whatever its size.
struct StreamedFile {
    std::uint64_t size = 0;
    std::string sha256;
    std::vector<ChunkRef> chunks;
};

Result<StreamedFile> store_chunks(const fs::path& file, const PublishRequest& request, PublishedBuild& published) {
    auto in = TRY(platform::FileReader::open(file));
    StreamedFile streamed;
    Sha256 whole;
    Chunker chunker(launcher_chunker,
                    [&in](std::span<char> out) -> Result<std::size_t> { return TRY(in.read(out.data(), out.size())); });
    while (auto chunk = TRY(chunker.next())) {
        whole.update(chunk->bytes);
        streamed.size += chunk->bytes.size();
        auto digest = chunk_digest_hex(*chunk);
        auto path = request.storage / chunk_remote_key(digest.key);
        if (!TRY(is_stored(path))) {
            TRY(store_object(path, TRY(compress(chunk->bytes, request.chunk_level))));
            ++published.chunks_written;
        }
        streamed.chunks.emplace_back(std::move(digest.key), digest.length);
    }
    streamed.sha256 = whole.finish_hex();
    return streamed;
}

struct FreeEncoderContext {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
using Encoder = std::unique_ptr<ZSTD_CCtx, FreeEncoderContext>;

// Above this level the search finds nothing more in a patch's prefix and takes
// minutes on a large file.
constexpr int max_patch_level = 6;

// An encoder whose window reaches back across the whole old file, with long
// distance matching: without it, the higher levels find no match in an old
// file of a hundred MiB or more, and the patch is as large as the file.
Result<Encoder> patch_encoder(std::string_view old_bytes, std::uint64_t new_size, int level) {
    Encoder encoder(ZSTD_createCCtx());
    if (!encoder) return std::unexpected(failure("cannot create a zstd encoder"));
    std::uint64_t reach = old_bytes.size() + new_size;
    int window_log = std::clamp(static_cast<int>(std::bit_width(reach)), 10, 31);
    TRY(checked(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_compressionLevel, std::min(level, max_patch_level))));
    TRY(checked(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_windowLog, window_log)));
    TRY(checked(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_enableLongDistanceMatching, 1)));
    TRY(checked(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_checksumFlag, 1)));
    TRY(checked(ZSTD_CCtx_setPledgedSrcSize(encoder.get(), new_size)));
    TRY(checked(ZSTD_CCtx_refPrefix(encoder.get(), old_bytes.data(), old_bytes.size())));
    return encoder;
}

struct StoredPatch {
    std::uint64_t size = 0;
    std::string sha256;
};

// Writes the patch from `old_bytes` to `new_file` into `patch_path` as it is
// made; none when it would be no smaller than the file, as it would never be
// chosen. The new file is mapped and handed to the encoder whole, so the
// encoder keeps no copy of it in a window buffer of its own.
Result<std::optional<StoredPatch>> write_patch(std::string_view old_bytes, const fs::path& new_file,
                                               std::uint64_t new_size, const fs::path& patch_path, int level) {
    auto encoder = TRY(patch_encoder(old_bytes, new_size, level));
    TRY(checked(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_stableInBuffer, 1)));
    auto new_bytes = TRY(platform::MappedFile::open(new_file));
    TRY(platform::create_directories(patch_path.parent_path()));
    auto temporary = patch_path;
    temporary += ".part";
    auto out = TRY(platform::FileWriter::create(temporary));
    platform::PageBuffer output(ZSTD_CStreamOutSize() * 8);
    Sha256 hash;
    StoredPatch stored;
    ZSTD_inBuffer input{new_bytes.bytes().data(), new_bytes.bytes().size(), 0};
    std::size_t left = 0;
    do {
        ZSTD_outBuffer produced{output.data(), output.size(), 0};
        left = TRY(checked(ZSTD_compressStream2(encoder.get(), &produced, &input, ZSTD_e_end)));
        std::string_view bytes(output.data(), produced.pos);
        TRY(out.write(bytes));
        hash.update(bytes);
        stored.size += bytes.size();
    } while (left != 0 && stored.size < new_size);
    TRY(out.sync());
    TRY(out.close());
    if (stored.size >= new_size) {
        TRY(platform::remove_file(temporary));
        return std::nullopt;
    }
    TRY(platform::rename_replace(temporary, patch_path));
    stored.sha256 = hash.finish_hex();
    return stored;
}

Result<std::vector<Patch>> store_patches(const std::string& path, const StreamedFile& file, const fs::path& file_path,
                                         const PublishRequest& request, PublishedBuild& published) {
    std::vector<Patch> patches;
    for (const auto& earlier : request.earlier) {
        auto old_path = join_manifest_path(earlier.folder, path);
        std::error_code error;
        if (fs::is_symlink(old_path, error) || !fs::is_regular_file(old_path, error)) continue;
        // Mapped: the encoder looks back into it, and it may be GiB.
        auto old_file = TRY(platform::MappedFile::open(old_path));
        auto old_sha256 = sha256_hex(old_file.bytes());
        if (old_sha256 == file.sha256) continue;
        std::string key = fmt::format("patches/{}/{}.zst", old_sha256, file.sha256);
        auto patch_path = request.storage / key;
        // The key names both contents, so a stored object serves as it is; the
        // manifest describes the bytes the storage holds.
        std::optional<StoredPatch> stored;
        if (TRY(is_stored(patch_path))) {
            stored = StoredPatch{TRY(platform::file_size(patch_path)), TRY(file_sha256(patch_path))};
            if (stored->size >= file.size) continue;
        } else {
            stored = TRY(write_patch(old_file.bytes(), file_path, file.size, patch_path, request.patch_level));
            if (!stored) continue;
            ++published.patches_written;
        }
        patches.push_back(Patch{earlier.build, std::move(key), stored->size, stored->sha256});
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
        auto streamed = TRY(store_chunks(file_path, request, published));
        ManifestFile file{path, streamed.size, streamed.sha256, {}, {}, is_executable(file_path)};
        file.patches = TRY(store_patches(path, streamed, file_path, request, published));
        file.chunks = std::move(streamed.chunks);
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
    auto encoder = TRY(patch_encoder(old_bytes, new_bytes.size(), level));
    std::string patch(ZSTD_compressBound(new_bytes.size()), '\0');
    auto size =
        TRY(checked(ZSTD_compress2(encoder.get(), patch.data(), patch.size(), new_bytes.data(), new_bytes.size())));
    patch.resize(size);
    return patch;
}

}  // namespace mirelo::studio
