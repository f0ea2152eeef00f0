#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "base/result.h"
#include "install/control.h"
#include "try.h"

namespace mirelo {

// Takes an object's body piece by piece as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;

    // An attempt starts: whatever an earlier attempt gave is dropped.
    virtual void restart() = 0;
    // An error ends the fetch at once, without another attempt, and the
    // fetch returns it.
    [[nodiscard]] virtual Result<void> write(std::string_view piece) = 0;
};

// What one fetch may take, and what ends it early.
struct FetchBounds {
    // The most bytes the object can have, from what the signed manifest
    // declares for it; none for the client's download limit.
    std::optional<std::uint64_t> max_bytes;
    // Looked at while a transfer runs and before every attempt: a cancel
    // ends the fetch with Cancelled and starts no further attempt.
    const InstallControl* control = nullptr;
};

// Where the engine gets every remote object of a build, by key. Blocking;
// safe to call from several threads at once.
class DownloadSource {
public:
    virtual ~DownloadSource() = default;

    // The object's whole body.
    [[nodiscard]] virtual Result<std::string> fetch(std::string_view key, const FetchBounds& bounds = {}) const = 0;
    // The object's body handed to `sink` as it arrives, so it need not be
    // held whole. By default, the whole body of fetch at once. Defined here,
    // so the interface needs none of the channel source's code.
    [[nodiscard]] virtual Result<void> fetch_into(std::string_view key, BodySink& sink,
                                                  const FetchBounds& bounds = {}) const {
        auto body = TRY(fetch(key, bounds));
        sink.restart();
        return sink.write(body);
    }
};

// Waits between two attempts of a fetch; tests put their own. The default
// one ends early on a cancel.
using RetryWait = std::function<void(std::chrono::milliseconds)>;

// The source of one game channel's storage. A 403 renews the download token
// by fetching the channel again; other failures are tried again after
// 500, 1,000 and 2,000 ms, four attempts in all.
class ChannelSource final : public DownloadSource {
public:
    ChannelSource(ApiClient api, std::string game_id, std::string channel_id, std::string storage_base,
                  std::string download_token, RetryWait wait = {});

    [[nodiscard]] Result<std::string> fetch(std::string_view key, const FetchBounds& bounds = {}) const override;
    [[nodiscard]] Result<void> fetch_into(std::string_view key, BodySink& sink,
                                          const FetchBounds& bounds = {}) const override;

    const std::string& storage_base() const { return storage_base_; }
    // The token the next attempt sends.
    std::string download_token() const;

private:
    [[nodiscard]] Result<void> renew_token() const;
    void wait_before_retry(std::chrono::milliseconds time, const InstallControl* control) const;

    ApiClient api_;
    std::string game_id_;
    std::string channel_id_;
    std::string storage_base_;
    // Guards only the token; never held across a request or a wait.
    mutable std::mutex token_mutex_;
    mutable std::string download_token_;
    RetryWait wait_;
};

// The manifest address before its first "/manifests/", or the whole address.
std::string storage_base_of(std::string_view manifest_url);

// The source for a channel whose manifest lies at `manifest_url`.
std::shared_ptr<ChannelSource> channel_source(ApiClient api, std::string_view game_id, std::string_view channel_id,
                                              std::string_view manifest_url, std::string_view download_token);

}  // namespace mirelo
