#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirelo::shell {

// One file of the built page, kept as a single brotli stream.
struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index-....js"
    std::span<const unsigned char> brotli;
    std::size_t size;  // bytes after decoding
};

// The table the build generates from ui/dist.
std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
    std::string bytes;
    std::string_view content_type;
};

// The decoded bytes of the asset at `path` with the content type of its
// extension; none for a path the table lacks or a stream that does not decode
// to exactly its recorded size.
std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view path);

std::string_view content_type_of(std::string_view path);

// The page's content security policy, sent with every asset; the local
// studio's product also loads pictures over plain http from the loopback.
std::string content_security_policy(bool is_local_studio = false);

}  // namespace mirelo::shell
