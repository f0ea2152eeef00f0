#include "crypto/manifest_check.h"

#include <fmt/format.h>

#include "crypto/signature.h"
#include "json/record.h"
#include "records/relative_path.h"

namespace mirelo {

namespace {

bool chunks_add_up(const ManifestFile& file) {
    std::uint64_t total = 0;
    for (const auto& [key, size] : file.chunks) {
        if (__builtin_add_overflow(total, size, &total)) return false;
    }
    return total == file.size;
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
    for (const auto& file : manifest->files) {
        // Beyond "..", a leading '/', '\' and ':': no NUL and no ".launcher" first.
        if (!is_safe_manifest_path(file.path)) {
            return std::unexpected(CoreError::message(fmt::format("unsafe path in manifest: {}", file.path)));
        }
        if (!chunks_add_up(file)) {
            return std::unexpected(
                CoreError::message(fmt::format("chunks of {} do not add up to its size", file.path)));
        }
    }
    return std::move(*manifest);
}

}  // namespace mirelo
