/*
 * Makes the service calls for a game's channel and its build manifest. The channel lookup goes
 * through api_request, while the manifest is fetched with HttpClient directly, because it has its
 * own address, token, time limit and size limit. download_manifest_envelope tests status, body and
 * digest in that order before parsing the envelope, and download_build_manifest hands the result
 * to the given check, which yields the Manifest.
 */
#include "api/endpoints.h"

#include <fmt/format.h>

#include "base/unicode_text.h"
#include "crypto/sha256.h"

namespace mirelo {

std::string encode_path_segment(std::string_view segment) {
    // The HTTP client resolves "." and ".." segments as steps in the path.
    if (segment == ".") return "%2E";
    // Only a segment that is exactly "." or ".." needs this; in "a..b" the dots are ordinary and
    // pass through the loop unchanged.
    if (segment == "..") return "%2E%2E";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(segment.size());
    // The byte must be unsigned: where plain char is signed, a byte above 127 would be negative
    // and `byte >> 4` would index before the table.
    for (unsigned char byte : segment) {
        bool is_unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                             (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (is_unreserved) {
            encoded.push_back(static_cast<char>(byte));
        } else {
            encoded.push_back('%');
            // High half first: "/" is 0x2F, so digits[2] and digits[15] give "%2F".
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 15]);
        }
    }
    return encoded;
}

Result<Channel> fetch_channel(const ApiClient& client, const Game& game, std::string_view channel_id) {
    std::string path =
        fmt::format("/launcher/games/{}/channels/{}", encode_path_segment(game.id), encode_path_segment(channel_id));
    auto channel = api_request<Channel>(client, "GET", path);
    if (!channel) return std::unexpected(CoreError(std::move(channel.error())));
    return std::move(*channel);
}

// Goes through text because the record reader takes text, so the account is held to the same field
// rules as a document read directly.
json::Parsed<StatusAccount> read_status_account(const json::Value& value) {
    return json::read_document<StatusAccount>(json::to_text(value));
}

Result<Envelope> download_manifest_envelope(const ApiClient& client, std::string_view manifest_url,
                                            std::string_view download_token,
                                            const std::optional<std::string>& expected_sha256) {
    const HttpLimits& limits = client.http->limits();
    HttpRequest request;
    request.url = std::string(manifest_url);
    request.bearer_token = std::string(download_token);
    request.total_timeout = limits.download_total;
    request.body_limit = limits.manifest_body_limit;
    auto reply = client.http->send(request);
    if (!reply) return std::unexpected(CoreError(std::move(reply.error())));
    // Kept apart from the other statuses so that a caller can recognise an expired download by
    // type instead of by its message.
    if (reply->status == 403) return std::unexpected(CoreError(DownloadExpired{}));
    if (reply->status != 200) {
        return std::unexpected(CoreError::message(
            fmt::format("download {} failed: HTTP {} {}", manifest_url, reply->status, reason_phrase(reply->status))));
    }
    // Tested after the status, so a refusal whose body also broke off is still reported by its
    // status.
    if (reply->body_error) return std::unexpected(CoreError(std::move(*reply->body_error)));
    std::string text = replace_invalid_utf8(reply->body);
    // Only one copy of the body is held at a time while it is read.
    std::string().swap(reply->body);
    // The digest is taken of the text after UTF-8 replacement, which leaves valid UTF-8 as it was.
    // The comparison is exact, so the announced digest must use the same letter case as
    // sha256_hex.
    if (expected_sha256 && sha256_hex(text) != *expected_sha256) {
        return std::unexpected(CoreError::message("the build manifest did not match what the server announced"));
    }
    auto envelope = read_envelope(text);
    if (!envelope) return std::unexpected(CoreError(std::move(envelope.error())));
    return std::move(*envelope);
}

Result<Manifest> download_build_manifest(const ApiClient& client, const Game& game, std::string_view manifest_url,
                                         std::string_view download_token,
                                         const std::optional<std::string>& expected_sha256,
                                         const ManifestCheck& check) {
    auto envelope = TRY(download_manifest_envelope(client, manifest_url, download_token, expected_sha256));
    // Up to here the envelope has only been parsed. `check` must hold a function, as calling an
    // empty std::function throws.
    return check(envelope, game.contract.format_prefix, game.release_public_key);
}

}  // namespace mirelo
