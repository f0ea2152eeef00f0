#pragma once

// The launcher's own update on Linux: the running AppImage is replaced by the
// newer one that the environment's feed offers, once its minisign signature
// has been checked with the product's updater key, and the new one started.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/http.h"
#include "base/result.h"
#include "json/record.h"
#include "json/value.h"
#include "platform/process.h"
#include "product/product.h"
#include "records/settings.h"

namespace mirelo::desktop {

inline constexpr std::string_view launcher_update_busy_text =
    "Finish the download or close the game first, then update the launcher.";
inline constexpr std::string_view launcher_up_to_date_text = "The launcher is already up to date.";
inline constexpr std::string_view launcher_check_failed_text = "Couldn't check for launcher updates right now.";
inline constexpr std::string_view launcher_feed_unreachable_text = "Couldn't reach the update server. Try again later.";
inline constexpr std::string_view launcher_update_untrusted_text =
    "The launcher update didn't pass its security check, so it wasn't installed.";
inline constexpr std::string_view launcher_update_failed_prefix = "The launcher update didn't download. ";
// Without APPIMAGE the launcher runs from an extracted copy, which has no
// single file to replace.
inline constexpr std::string_view launcher_not_an_appimage_text =
    "Start the AppImage itself to update. An extracted copy can\u2019t replace itself.";

// The feed's entry for this system, and the installer kind that replaces an
// AppImage ("linux-x86_64-appimage", chosen before the bare name).
inline constexpr std::string_view launcher_update_target = "linux-x86_64";
inline constexpr std::string_view launcher_update_kind = "appimage";

struct LauncherUpdateOffer {
    std::string version;
    std::optional<std::string> notes;
};

// A newer launcher as the feed offers it for this system.
struct LauncherUpdate {
    LauncherUpdateOffer offer;
    std::string url;
    std::string signature;  // standard Base64 of the minisign signature text
};

// What one check or install works with; built afresh for every use.
struct SelfUpdater {
    std::string feed;
    // A feed of Linux's own may answer with its url and signature at the top
    // level; the shared feed's top level is another system's installer.
    bool is_linux_feed = false;
    std::string public_key;  // standard Base64 of the minisign public key text
    std::string current_version;
    std::shared_ptr<HttpClient> http;
};

struct LauncherUpdateProgress {
    std::uint64_t done_bytes = 0;
    // The announced Content-Length; none when the server gave none.
    std::optional<std::uint64_t> total_bytes;
};

using LauncherUpdateProgressCallback = std::function<void(const LauncherUpdateProgress&)>;

// The environment's `updateFeedLinux` when it has one, else its `updateFeed`,
// with the product's updater key and version. The error carries the player's
// text: an address that does not parse, or one that is not https (plain http
// only to this computer).
Result<SelfUpdater> build_self_updater(const Product& product, Environment environment,
                                       std::shared_ptr<HttpClient> http);

// Reads the feed. None when it offers no newer version than the running one;
// an error (with the cause, not for the player) when the feed cannot be had
// or read, or offers a newer version without an entry for this system.
Result<std::optional<LauncherUpdate>> read_launcher_feed(const SelfUpdater& updater);

// The check command's answer: none, the offer, or the feed's error told to
// the player as its one failure text.
Result<std::optional<LauncherUpdateOffer>> check_launcher_update(const SelfUpdater& updater);

// Checks the minisign signature text (standard Base64) of `bytes` with the
// public key text (standard Base64): key id, the BLAKE2b-512 prehashed
// signature and the trusted comment's global signature. Gives the trusted
// comment. Every failure's text holds the word "signature".
Result<std::string> verify_minisign(std::string_view public_key, std::string_view signature, std::string_view bytes);

// The feed is unsigned, so what it says about the version counts only when
// the signed trusted comment agrees: one of its tab- or space-separated
// fields must be "version:{offered}", and that version newer than the
// running one. Otherwise a feed or media host could hand an older, properly
// signed launcher back under a newer number. Failures name the signature.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view offered, std::string_view current);

struct LauncherInstall {
    // An install or a game runs.
    bool is_busy = false;
    // The APPIMAGE variable: the file that is replaced.
    std::optional<std::string> appimage;
    LauncherUpdateProgressCallback on_progress;
    // Runs after the file was replaced and just before the new launcher
    // starts: the single-instance lock is released here.
    std::function<void()> before_start;
};

// The install command's flow: the guard and the AppImage first, then
// `build` (which takes the core lock only to read the environment), the
// feed, the download with progress, the signature and the version it names,
// and only then the file is written beside the AppImage, flushed, made
// executable, renamed over it and started. Returns the started launcher,
// after which the caller ends the program; otherwise an error with the
// player's text, and the AppImage is as it was.
Result<platform::ChildProcess> install_launcher_update(const LauncherInstall& install,
                                                       const std::function<Result<SelfUpdater>()>& build);

// A failed download or install as the player reads it.
std::string launcher_update_failure_text(std::string_view failure);

// {"version", "notes"} in that order, or null.
std::string launcher_update_offer_text(const std::optional<LauncherUpdateOffer>& offer);
// {"doneBytes", "totalBytes"} in that order.
std::string launcher_update_progress_text(const LauncherUpdateProgress& progress);

}  // namespace mirelo::desktop

namespace mirelo::json {

template <>
struct RecordTraits<desktop::LauncherUpdateOffer> {
    using Offer = desktop::LauncherUpdateOffer;
    static constexpr std::string_view name = "LauncherUpdateOffer";
    static constexpr auto fields = std::tuple{
        field("version", &Offer::version),
        field("notes", &Offer::notes),
    };
};

template <>
struct RecordTraits<desktop::LauncherUpdateProgress> {
    using Progress = desktop::LauncherUpdateProgress;
    static constexpr std::string_view name = "LauncherUpdateProgress";
    static constexpr auto fields = std::tuple{
        field("doneBytes", &Progress::done_bytes),
        field("totalBytes", &Progress::total_bytes),
    };
};

}  // namespace mirelo::json
