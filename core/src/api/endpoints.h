#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "base/result.h"
#include "crypto/manifest_check.h"
#include "json/record.h"
#include "json/value.h"
#include "records/catalogue.h"
#include "records/envelope.h"
#include "records/manifest.h"

namespace mirelo {

// The service's answer for one game channel.
struct Channel {
    std::string channel;
    std::string build;
    std::string manifest;
    std::string manifest_sha256;
    std::uint64_t total_bytes = 0;
    std::optional<std::string> notes;
    std::optional<std::string> min_launcher;
    std::string dl_token;
    std::int64_t dl_token_expires = 0;

    friend bool operator==(const Channel&, const Channel&) = default;
};

// The account part of a game's status reply.
struct StatusAccount {
    std::string id;
    std::string email;
    std::optional<std::string> display_name;
    bool verified = false;

    friend bool operator==(const StatusAccount&, const StatusAccount&) = default;
};

// `segment` for a request path: everything but A-Z, a-z, 0-9, "-", ".", "_"
// and "~" percent-encoded, and the dots of a "." or ".." segment too, so an
// id can never reach another path.
std::string encode_path_segment(std::string_view segment);

// GET /launcher/games/{game}/channels/{channel}. An ApiError comes back
// without a context.
Result<Channel> fetch_channel(const ApiClient& client, const Game& game, std::string_view channel_id);

json::Parsed<StatusAccount> read_status_account(const json::Value& value);

// Downloads a build manifest with the download token (never the sign-in
// token), checks its announced SHA-256 when one is given and reads it as an
// envelope. 403 is DownloadExpired; any other status but 200 fails, and so
// does a body past the client's manifest limit.
Result<Envelope> download_manifest_envelope(const ApiClient& client, std::string_view manifest_url,
                                            std::string_view download_token,
                                            const std::optional<std::string>& expected_sha256);

// The signed-manifest check, given the envelope, the game's format prefix
// and its release key.
using ManifestCheck =
    std::function<Result<Manifest>(const Envelope&, std::string_view format_prefix, std::string_view public_key)>;

// download_manifest_envelope, then `check` (the signed-manifest check unless a
// test puts its own) with the game's `contract.formatPrefix` and
// `releasePublicKey`.
Result<Manifest> download_build_manifest(const ApiClient& client, const Game& game, std::string_view manifest_url,
                                         std::string_view download_token,
                                         const std::optional<std::string>& expected_sha256,
                                         const ManifestCheck& check = verify_signed_manifest);

}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<Channel> {
    static constexpr std::string_view name = "Channel";
    static constexpr auto fields = std::tuple{
        field("channel", &Channel::channel),
        field("build", &Channel::build),
        field("manifest", &Channel::manifest),
        field("manifestSha256", &Channel::manifest_sha256),
        field("totalBytes", &Channel::total_bytes),
        field("notes", &Channel::notes, Presence::optional),
        field("minLauncher", &Channel::min_launcher, Presence::optional),
        field("dlToken", &Channel::dl_token),
        field("dlTokenExpires", &Channel::dl_token_expires),
    };
};

template <>
struct RecordTraits<StatusAccount> {
    static constexpr std::string_view name = "StatusAccount";
    static constexpr auto fields = std::tuple{
        field("id", &StatusAccount::id),
        field("email", &StatusAccount::email),
        field("displayName", &StatusAccount::display_name, Presence::optional),
        field("verified", &StatusAccount::verified),
    };
};

}  // namespace mirelo::json
