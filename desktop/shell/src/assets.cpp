/*
 * Serves files embedded as Brotli streams and supplies the content type and security policy that
 * go with them. serve_asset finds the table entry by exact path, unpacks it through decode on each
 * call and labels it by its extension. An unknown path and a stream that does not unpack to its
 * recorded size both give no value, so callers cannot tell them apart.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <memory>

namespace mirelo::shell {

namespace {

// Lets unique_ptr free the decoder on each early return in decode.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::string> decode(std::span<const unsigned char> stream, std::size_t size) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    // One byte of room past the recorded size, so a longer stream shows up
    // as a mismatch instead of being cut to fit.
    std::string out(size + 1, '\0');
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t available_out = out.size();
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
    // One call is enough because it gets the whole input and all the output room; a result asking
    // for more of either counts as failure.
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Success with input left over means bytes follow the end of the stream, which is refused too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    std::size_t written = out.size() - available_out;
    // With a recorded size of 100 the buffer holds 101 bytes, so a stream of 99 or 101 bytes
    // reaches this check and fails.
    if (written != size) return std::nullopt;
    out.resize(written);
    return out;
}

}  // namespace

std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
    for (const EmbeddedAsset& asset : table) {
        if (asset.path != path) continue;
        auto bytes = decode(asset.brotli, asset.size);
        if (!bytes) return std::nullopt;
        return ServedAsset{std::move(*bytes), content_type_of(path)};
    }
    return std::nullopt;
}

std::string_view content_type_of(std::string_view path) {
    struct Kind {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Kind kinds[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".woff2", "font/woff2"},
        {".ico", "image/x-icon"},
    };
    for (const Kind& kind : kinds) {
        // The match is case-sensitive: "app.js" is JavaScript, "app.JS" falls through to the
        // generic type.
        if (path.ends_with(kind.extension)) return kind.type;
    }
    return "application/octet-stream";
}

std::string content_security_policy(bool is_local_studio) {
    // The local studio serves its pictures over plain http from this
    // computer, as studio-sim runs there; no other http image loads.
    std::string policy = "default-src 'self'; img-src 'self' data: https:";
    // Must be appended before the next ";", while img-src is still the open directive; later,
    // these sources would apply to another one.
    if (is_local_studio) policy += " http://127.0.0.1:* http://localhost:*";
    policy +=
        "; style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
        "font-src 'self' https://fonts.gstatic.com; connect-src ipc: http://ipc.localhost";
    return policy;
}

}  // namespace mirelo::shell
