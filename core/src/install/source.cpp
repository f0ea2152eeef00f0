/*
 * Downloads a channel's stored objects by key over HTTP, with a size bound, retries, cancelling
 * and renewal of the download token. fetch is fetch_into with a sink that keeps the body in
 * memory; fetch_into makes the attempts, and in each one the HTTP callbacks pass the pieces of a
 * 200 reply to the sink. A 403 goes through renew_token to the next attempt, other failures
 * through wait_before_retry. The token is the one member these methods change, so it has a mutex.
 */
#include "install/source.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "api/endpoints.h"
#include "api/http.h"

namespace mirelo {

namespace {

constexpr int attempts = 4;
constexpr std::chrono::milliseconds first_wait{500};
// How long a cancel may wait for a retry's pause to notice it.
constexpr std::chrono::milliseconds cancel_step{50};

bool is_cancelled(const InstallControl* control) { return control != nullptr && control->cancel; }

}  // namespace

ChannelSource::ChannelSource(ApiClient api, std::string game_id, std::string channel_id, std::string storage_base,
                             std::string download_token, RetryWait wait)
    : api_(std::move(api)),
      game_id_(std::move(game_id)),
      channel_id_(std::move(channel_id)),
      storage_base_(std::move(storage_base)),
      download_token_(std::move(download_token)),
      wait_(std::move(wait)) {}

// Returns a copy taken under the lock, since a reference could be read while another thread renews
// the token.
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

// Returns early without saying so on a cancel; the check at the top of the next attempt turns it
// into Cancelled.
void ChannelSource::wait_before_retry(std::chrono::milliseconds time, const InstallControl* control) const {
    if (wait_) {
        wait_(time);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + time;
    while (!is_cancelled(control)) {
        auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, cancel_step));
    }
}

namespace {

// Collects the whole body.
class WholeBody final : public BodySink {
public:
    void restart() override { body.clear(); }
    Result<void> write(std::string_view piece) override {
        body.append(piece);
        return {};
    }
    std::string body;
};

}  // namespace

Result<std::string> ChannelSource::fetch(std::string_view key, const FetchBounds& bounds) const {
    WholeBody whole;
    TRY(fetch_into(key, whole, bounds));
    // A plain return would copy the body: a member of a local is not moved by itself.
    return std::move(whole.body);
}

Result<void> ChannelSource::fetch_into(std::string_view key, BodySink& sink, const FetchBounds& bounds) const {
    std::string address = fmt::format("{}/{}", storage_base_, key);
    const HttpLimits& limits = api_.http->limits();
    const std::uint64_t max_bytes = bounds.max_bytes.value_or(limits.download_body_limit);
    const InstallControl* control = bounds.control;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (is_cancelled(control)) return std::unexpected(CoreError(Cancelled{}));
        sink.restart();
        std::uint16_t status = 0;
        std::uint64_t received = 0;
        bool is_too_large = false;
        std::optional<CoreError> refused;
        HttpRequest request;
        request.url = address;
        // Read afresh for each attempt, so the one after a 403 sends the renewed token.
        request.bearer_token = download_token();
        request.total_timeout = limits.download_total;
        // The status has to arrive before the length and the body: both callbacks below act on 200
        // and ignore anything else.
        request.on_status = [&status](std::uint16_t code) { status = code; };
        // An object announced larger than it can be is refused before any of it is read.
        request.on_length = [&](std::optional<std::uint64_t> announced) {
            if (status == 200 && announced && *announced > max_bytes) is_too_large = true;
        };
        request.on_body = [&](std::string_view piece) {
            // Only a good reply's body is the object's.
            if (status != 200) return true;
            // Counted as it arrives, because the reply may announce no length. With a bound of 10,
            // pieces of 6 and 5 bytes make 11, so the second is refused and the sink keeps 6.
            received += piece.size();
            if (is_too_large || received > max_bytes) {
                is_too_large = true;
                return false;
            }
            auto written = sink.write(piece);
            if (written) return true;
            refused.emplace(std::move(written.error()));
            return false;
        };
        if (control != nullptr) request.should_stop = [control] { return is_cancelled(control); };
        auto reply = api_.http->send(request);
        // Looked at before the reply: a transfer the sink stopped must return the sink's error,
        // not be retried as a network failure.
        if (refused) return std::unexpected(std::move(*refused));
        if (is_cancelled(control)) return std::unexpected(CoreError(Cancelled{}));

        std::optional<CoreError> failure;
        if (!reply) {
            failure.emplace(std::move(reply.error()));
        } else if (reply->status == 200) {
            // Comes before body_error, so a transfer ended for its size is reported as too large
            // whatever error the stop itself left.
            if (is_too_large) {
                failure.emplace(HttpError{HttpError::Kind::other,
                                          fmt::format("the reply is larger than {} bytes", max_bytes), std::nullopt});
            } else if (reply->body_error) {
                failure.emplace(std::move(*reply->body_error));
            } else {
                return {};
            }
        } else if (reply->status == 403) {
            // An expired token is renewed at once; waiting would not help.
            TRY(renew_token());
            // A renewal uses up an attempt too, so a server that keeps answering 403 cannot hold
            // the loop forever.
            continue;
        } else {
            failure.emplace(CoreError::message(
                fmt::format("download {} failed: HTTP {} {}", address, reply->status, reason_phrase(reply->status))));
        }
        if (attempt == attempts - 1) return std::unexpected(std::move(*failure));
        // A 403 moves the pauses on as well: after one at attempt 0, a failure at attempt 1 waits
        // 500 * 2 = 1,000 ms.
        wait_before_retry(first_wait * (1 << attempt), control);
    }
    // Reached when the last attempt was a 403 whose renewal worked; every other outcome has
    // returned above.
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
