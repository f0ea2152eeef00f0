#include "install/source.h"

#include <fmt/format.h>

#include <optional>
#include <thread>
#include <utility>

#include "api/endpoints.h"
#include "api/http.h"

namespace mirelo {

namespace {

constexpr int attempts = 4;
constexpr std::chrono::milliseconds first_wait{500};

void sleep_between_attempts(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace

ChannelSource::ChannelSource(ApiClient api, std::string game_id, std::string channel_id, std::string storage_base,
                             std::string download_token, RetryWait wait)
    : api_(std::move(api)),
      game_id_(std::move(game_id)),
      channel_id_(std::move(channel_id)),
      storage_base_(std::move(storage_base)),
      download_token_(std::move(download_token)),
      wait_(wait ? std::move(wait) : RetryWait(sleep_between_attempts)) {}

std::string ChannelSource::download_token() const {
    std::lock_guard lock(token_mutex_);
    return download_token_;
}

Result<void> ChannelSource::renew_token() const {
    std::string path =
        fmt::format("/launcher/games/{}/channels/{}", encode_path_segment(game_id_), encode_path_segment(channel_id_));
    auto channel = api_request<Channel>(api_, "GET", path);
    if (!channel) return std::unexpected(CoreError(std::move(channel.error())));
    std::lock_guard lock(token_mutex_);
    download_token_ = std::move(channel->dl_token);
    return {};
}

Result<std::string> ChannelSource::fetch(std::string_view key) const {
    std::string address = fmt::format("{}/{}", storage_base_, key);
    const HttpLimits& limits = api_.http->limits();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        HttpRequest request;
        request.url = address;
        request.bearer_token = download_token();
        request.total_timeout = limits.download_total;
        request.body_limit = limits.download_body_limit;
        auto reply = api_.http->send(request);

        std::optional<CoreError> failure;
        if (!reply) {
            failure.emplace(std::move(reply.error()));
        } else if (reply->status == 200) {
            if (!reply->body_error) return std::move(reply->body);
            failure.emplace(std::move(*reply->body_error));
        } else if (reply->status == 403) {
            // An expired token is renewed at once; waiting would not help.
            TRY(renew_token());
            continue;
        } else {
            failure.emplace(CoreError::message(
                fmt::format("download {} failed: HTTP {} {}", address, reply->status, reason_phrase(reply->status))));
        }
        if (attempt == attempts - 1) return std::unexpected(std::move(*failure));
        wait_(first_wait * (1 << attempt));
    }
    return std::unexpected(CoreError::message(fmt::format("could not download {}", key)));
}

std::string storage_base_of(std::string_view manifest_url) {
    auto cut = manifest_url.find("/manifests/");
    return std::string(manifest_url.substr(0, cut));
}

std::shared_ptr<ChannelSource> channel_source(ApiClient api, std::string_view game_id, std::string_view channel_id,
                                              std::string_view manifest_url, std::string_view download_token) {
    return std::make_shared<ChannelSource>(std::move(api), std::string(game_id), std::string(channel_id),
                                           storage_base_of(manifest_url), std::string(download_token));
}

}  // namespace mirelo
