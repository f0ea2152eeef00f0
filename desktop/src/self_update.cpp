/*
 * Finds, checks and installs a newer launcher. An update feed gives a version, an address and a
 * signature; the install downloads the file into memory, verifies its minisign signature, compares
 * the version named in the signed comment with the offered one, and only then touches the AppImage
 * on disk. Inner steps report plain causes, and the public check and install functions put a
 * player's sentence over them. No state is kept between calls: a SelfUpdater carries the feed,
 * key, version and HTTP client, and an install reads the feed again rather than relying on an
 * earlier check.
 */
#include "self_update.h"

#include <openssl/evp.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/base64.h"
#include "base/version.h"
#include "crypto/signature.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "player_errors.h"

namespace mirelo::desktop {

namespace {

// A cause for the log, unlike refusal, whose text the player reads; callers further up add the
// player's sentence.
std::unexpected<CoreError> failure(std::string text) { return std::unexpected(CoreError::message(std::move(text))); }

// The feed and the file travel in the clear only on this computer (the local
// studio); the signature guards the file either way, but not who sees it.
// The refusal is worded for the player as it stands.
Result<void> check_address(std::string_view what, std::string_view url) {
    auto origin = read_url_origin(url);
    if (!origin) return refusal(std::move(origin.error().text));
    if (origin->scheme != "https" && !origin->is_loopback) {
        return refusal(fmt::format("the {} must be an https address: {}", what, url));
    }
    return {};
}

// Every cause on one line, as a failed download or install reports it.
std::string failure_text(const CoreError& error) { return fmt::format("{}", fmt::join(error.cause_texts(), ": ")); }

// Null both for a missing member and for one that is not a string. The pointer looks into `value`,
// which must outlive it.
const std::string* string_member(const json::Value& value, std::string_view key) {
    const json::Value* member = value.find(key);
    return member != nullptr ? member->as_string() : nullptr;
}

bool has_download(const json::Value* entry) {
    return entry != nullptr && string_member(*entry, "url") != nullptr && string_member(*entry, "signature") != nullptr;
}

// This system's entry with a url and a signature: the AppImage kind first,
// then the bare system name; a feed of Linux's own may give them at its top
// level instead.
const json::Value* update_entry(const json::Value& feed, bool is_linux_feed) {
    if (const json::Value* platforms = feed.find("platforms"); platforms != nullptr) {
        std::string kind = fmt::format("{}-{}", launcher_update_target, launcher_update_kind);
        // Tries "linux-x86_64-appimage", then "linux-x86_64". An entry lacking the url or the
        // signature is passed over, so an incomplete first one does not hide a usable second.
        for (std::string_view name : {std::string_view(kind), launcher_update_target}) {
            if (const json::Value* entry = platforms->find(name); has_download(entry)) return entry;
        }
    }
    if (is_linux_feed && has_download(&feed)) return &feed;
    return nullptr;
}

// "A\r\nB\n" gives "A" and "B": a final line break adds no empty line, but an empty line in the
// middle is kept, so positions still count. The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Result<std::string> blake2b512(std::string_view bytes) {
    // 64 bytes are the 512 bits of the digest; the size is compared afterwards so that a digest of
    // another length is never used.
    std::string digest(64, '\0');
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
                   nullptr) != 1 ||
        size != digest.size()) {
        return failure("the update's signature could not be checked: BLAKE2b-512 is not available");
    }
    return digest;
}

// The minisign key line: "Ed", the 8-byte key id, the 32-byte Ed25519 key.
struct MinisignPublicKey {
    std::string id;
    EnvelopeKey key;
};

Result<MinisignPublicKey> read_public_key(std::string_view text_base64) {
    auto text = decode_base64(text_base64);
    if (!text) return failure("the updater key that checks the signature is not valid Base64");
    auto lines = lines_of(*text);
    // With empty lines gone the last line is the key, whether or not a comment line stands before
    // it.
    std::erase_if(lines, [](std::string_view line) { return line.empty(); });
    if (lines.empty()) return failure("the updater key that checks the signature is empty");
    auto raw = decode_base64(lines.back());
    // 42 bytes are 2 for "Ed", 8 for the id and 32 for the key, so the key starts at offset 10.
    if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) {
        return failure("the updater key that checks the signature is not a minisign public key");
    }
    MinisignPublicKey key{raw->substr(2, 8), {}};
    std::copy_n(raw->begin() + 10, key.key.bytes.size(), key.key.bytes.begin());
    return key;
}

// A known length that the body did not reach is a cut-off download, even
// when the transport did not say so.
Result<std::string> download(const SelfUpdater& updater, const std::string& url,
                             const LauncherUpdateProgressCallback& on_progress) {
    // This address comes from the feed's reply, so it has to pass the same rule as the feed's own
    // address.
    TRY(check_address("update's download address", url));
    const HttpLimits& limits = updater.http->limits();
    std::string bytes;
    LauncherUpdateProgress progress;
    bool is_too_large = false;
    HttpRequest request;
    request.url = url;
    request.total_timeout = limits.download_total;
    request.on_length = [&](std::optional<std::uint64_t> length) { progress.total_bytes = length; };
    // Returning false refuses the piece. The limit is tested before appending, so the buffer never
    // grows past it: with a limit of 100 and 90 bytes held, a piece of 10 is taken and one of 11
    // is refused.
    request.on_body = [&](std::string_view piece) {
        if (bytes.size() + piece.size() > limits.download_body_limit) {
            is_too_large = true;
            return false;
        }
        bytes.append(piece);
        progress.done_bytes += piece.size();
        if (on_progress) on_progress(progress);
        return true;
    };
    auto reply = updater.http->send(request);
    // Asked before the reply is looked at, so that a transfer stopped by the limit is told as too
    // large, whatever send returns for it.
    if (is_too_large) return failure(fmt::format("the update is larger than {} bytes", limits.download_body_limit));
    if (!reply) return std::unexpected(std::move(reply).error());
    // Only 200 counts as the file; the body of any other answer was gathered too, but is dropped
    // here.
    if (reply->status != 200) return failure(fmt::format("HTTP {} from {}", reply->status, url));
    if (reply->body_error) return std::unexpected(std::move(*reply->body_error));
    // With 1000 bytes announced and 990 received the call fails; without an announced length there
    // is nothing to compare, and the signature check has to notice a short file.
    if (progress.total_bytes && *progress.total_bytes != bytes.size()) {
        return failure(fmt::format("the download ended after {} of {} bytes", bytes.size(), *progress.total_bytes));
    }
    return bytes;
}

// Written beside the AppImage and renamed over it last, so that any failure
// before the rename leaves the old launcher whole and startable.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes) {
    auto temporary = target;
    // The suffix is added to the full name, as in "x.AppImage.update-4321", which keeps the file
    // in the target's folder: a rename replaces a file in one step only within one file system.
    // The process id keeps two running launchers from writing the same file.
    temporary += fmt::format(".update-{}", platform::current_process_id());
    auto fail = [&](platform::SystemError error) {
        (void)platform::remove_file_if_exists(temporary);
        return std::unexpected(CoreError(std::move(error)));
    };
    // Flushed before the rename, so that a crash cannot leave the AppImage's name on contents that
    // never reached the disk.
    if (auto written = platform::write_file_synced(temporary, bytes); !written) {
        return fail(std::move(written).error().with_context(fmt::format("write {}", temporary.string())));
    }
    // Marked before the rename, so that the target's name never stands for a file that cannot be
    // started.
    if (auto marked = platform::make_executable(temporary); !marked) return fail(std::move(marked).error());
    if (auto renamed = platform::rename_replace(temporary, target); !renamed) {
        return fail(std::move(renamed).error().with_context(fmt::format("replace {}", target.string())));
    }
    (void)platform::sync_directory(target.parent_path());
    return {};
}

}  // namespace

Result<SelfUpdater> build_self_updater(const Product& product, Environment environment,
                                       std::shared_ptr<HttpClient> http) {
    const EnvironmentInfo& info = environment_info(product.environments, environment);
    bool is_linux_feed = info.update_feed_linux.has_value();
    const std::string& feed = is_linux_feed ? *info.update_feed_linux : info.update_feed;
    TRY(check_address("update feed", feed));
    return SelfUpdater{feed, is_linux_feed, product.updater_public_key, product.version, std::move(http)};
}

Result<std::optional<LauncherUpdate>> read_launcher_feed(const SelfUpdater& updater) {
    // SelfUpdater is an open struct that a caller can fill by hand, so the address is checked here
    // as well as in build_self_updater.
    TRY(check_address("update feed", updater.feed));
    const HttpLimits& limits = updater.http->limits();
    HttpRequest request;
    request.url = updater.feed;
    request.total_timeout = limits.api_total;
    request.body_limit = limits.api_body_limit;
    auto reply = TRY(updater.http->send(request));
    // The reply can hold a status and still have a body that broke off, so this is looked at
    // before the text is parsed.
    if (reply.body_error) return std::unexpected(std::move(*reply.body_error));
    if (reply.status < 200 || reply.status > 299)
        return failure(fmt::format("the update feed answered HTTP {}", reply.status));
    auto feed = json::read_document<json::Value>(reply.body);
    if (!feed) return std::unexpected(CoreError(std::move(feed).error()).with_context("the update feed is not JSON"));
    if (!feed->as_object()) return failure("the update feed is not a JSON object");

    const std::string* version = string_member(*feed, "version");
    // "name" stands in when "version" is missing or is not a string.
    if (version == nullptr) version = string_member(*feed, "name");
    if (version == nullptr) return failure("the update feed names no version");
    // Decided before the entry is looked for, so a feed without an entry for this system is an
    // error only when its version is newer.
    if (!version_older(updater.current_version, *version)) return std::optional<LauncherUpdate>();

    const json::Value* entry = update_entry(*feed, updater.is_linux_feed);
    if (entry == nullptr) {
        return failure(
            fmt::format("the update feed has no {} entry with a url and a signature", launcher_update_target));
    }
    const std::string* notes = string_member(*feed, "notes");
    // update_entry returns only entries where both members are strings, so neither pointer can be
    // null here.
    return LauncherUpdate{{*version, notes != nullptr ? std::optional<std::string>(*notes) : std::nullopt},
                          *string_member(*entry, "url"),
                          *string_member(*entry, "signature")};
}

Result<std::optional<LauncherUpdateOffer>> check_launcher_update(const SelfUpdater& updater) {
    auto update = read_launcher_feed(updater);
    if (!update) {
        // The cause stays in the error for the log; the sentence is what the player sees.
        return std::unexpected(std::move(update).error().with_player_sentence(std::string(launcher_check_failed_text)));
    }
    if (!*update) return std::optional<LauncherUpdateOffer>();
    return std::optional<LauncherUpdateOffer>((*update)->offer);
}

// The decoded signature has four lines that matter: a comment that is not checked, the file's
// signature, the trusted comment and the global signature. The first signature covers the file's
// digest and the second ties the comment to the first, so the comment is returned only after both
// hold.
Result<std::string> verify_minisign(std::string_view public_key, std::string_view signature, std::string_view bytes) {
    auto key = TRY(read_public_key(public_key));
    auto text = decode_base64(signature);
    if (!text) return failure("the update's signature is not valid Base64");
    auto lines = lines_of(*text);
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix)) {
        return failure("the update's signature is not a minisign signature");
    }
    auto signature_line = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    // 74 bytes are 2 for the kind, 8 for the key id and 64 for the signature; the global line is a
    // bare 64-byte signature.
    if (!signature_line || signature_line->size() != 74 || !global || global->size() != 64) {
        return failure("the update's signature is not a minisign signature");
    }
    // Only the prehashed form: the legacy one signs the raw bytes.
    if (!signature_line->starts_with("ED")) return failure("the update's signature is not of the prehashed kind");
    // The id only tells a wrong key apart from a damaged file; the proof is the signature check
    // below.
    if (signature_line->substr(2, 8) != key.id) return failure("the update's signature was made with another key");
    std::string_view signature_bytes = std::string_view(*signature_line).substr(10);
    auto digest = TRY(blake2b512(bytes));
    if (!verify_signature(key.key, digest, signature_bytes)) {
        return failure("the update's signature does not match the downloaded file");
    }
    std::string trusted_comment(lines[2].substr(trusted_prefix.size()));
    // The signed message is the 64 signature bytes followed directly by the comment without its
    // prefix. Without this check a comment from another release could be put beside a valid file
    // signature.
    if (!verify_signature(key.key, std::string(signature_bytes) + trusted_comment, *global)) {
        return failure("the update's signature has a trusted comment that does not match");
    }
    return trusted_comment;
}

// Splits the comment into words and gathers those that start with "version:". "timestamp:1
// version:2.1.0" names 2.1.0, and repeating the same version is accepted, while a comment with no
// version or an empty one fails.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view offered,
                                  std::string_view current) {
    constexpr std::string_view version_field = "version:";
    std::vector<std::string_view> versions;
    std::string_view rest = trusted_comment;
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of("\t ");
        std::string_view word = rest.substr(0, end);
        // The last word has no separator after it; npos + 1 would wrap to 0, remove nothing and
        // keep the loop running forever.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (word.starts_with(version_field)) versions.push_back(word.substr(version_field.size()));
    }
    // Two different versions in one comment vouch for neither.
    bool is_one_version =
        !versions.empty() && !versions.front().empty() &&
        std::all_of(versions.begin(), versions.end(), [&](std::string_view each) { return each == versions.front(); });
    if (!is_one_version) return failure("the update's signature names no one version for the file");
    std::string_view signed_version = versions.front();
    // Compared as text, not as versions, so "2.1" does not match an offered "2.1.0".
    if (signed_version != offered) {
        return failure(
            fmt::format("the update's signature is for version {}, not the offered {}", signed_version, offered));
    }
    if (!version_older(current, signed_version)) {
        return failure(fmt::format("the update's signature is for version {}, which is not newer than {}",
                                   signed_version, current));
    }
    return {};
}

std::string launcher_update_failure_text(std::string_view failure) {
    std::string lower(failure);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The word "signature" in any case, anywhere in the causes, selects the security sentence. The
    // failures of verify_minisign and check_signed_version rely on it: one reworded without it
    // would be told as a failed download.
    if (lower.find("signature") != std::string::npos) return std::string(launcher_update_untrusted_text);
    std::string_view line = failure.substr(0, failure.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // At most 180 characters, never cutting one in the middle of its bytes.
    std::size_t end = 0;
    // Each round takes one byte and then its UTF-8 continuation bytes (10xxxxxx), so a two-byte
    // "é" counts once and 180 of them give 360 bytes.
    for (int count = 0; end < line.size() && count < 180; ++count) {
        ++end;
        while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(launcher_update_failed_prefix) + std::string(line.substr(0, end));
}

Result<platform::ChildProcess> install_launcher_update(const LauncherInstall& install,
                                                       const std::function<Result<SelfUpdater>()>& build) {
    if (install.is_busy) return refusal(std::string(launcher_update_busy_text));
    if (!install.appimage || install.appimage->empty()) return refusal(std::string(launcher_not_an_appimage_text));
    std::filesystem::path target(*install.appimage);
    auto type = platform::file_type(target);
    // The path is used for the rename, the start and the working folder, so it must not depend on
    // the current folder and must name a regular file.
    if (!target.is_absolute() || !type || *type != platform::FileType::regular) {
        return refusal(std::string(launcher_not_an_appimage_text));
    }

    // Built only after the guards above, so a refused install does not call `build` or reach the
    // network. A refusal from `build` already has the player's text and passes unchanged.
    auto updater = TRY(build());
    auto update = read_launcher_feed(updater);
    if (!update) {
        return std::unexpected(
            std::move(update).error().with_player_sentence(std::string(launcher_feed_unreachable_text)));
    }
    if (!*update) return refusal(std::string(launcher_up_to_date_text));

    // The steps run in a lambda so that each TRY leaves only the lambda, and every failure gets
    // its player's sentence in one place below.
    auto done = [&]() -> Result<platform::ChildProcess> {
        auto bytes = TRY(download(updater, (*update)->url, install.on_progress));
        auto trusted_comment = TRY(verify_minisign(updater.public_key, (*update)->signature, bytes));
        TRY(check_signed_version(trusted_comment, (*update)->offer.version, updater.current_version));
        TRY(replace_file(target, bytes));
        // Called only once the file is in place, so a failed download, check or write leaves the
        // instance lock held by this launcher.
        if (install.before_start) install.before_start();
        platform::ProcessLaunch launch;
        launch.program = target;
        launch.working_folder = target.parent_path();
        return TRY(platform::start_process(launch));
    }();
    if (!done) {
        // The sentence is made from the causes before the error is moved from in the next
        // statement.
        std::string sentence = launcher_update_failure_text(failure_text(done.error()));
        return std::unexpected(std::move(done).error().with_player_sentence(std::move(sentence)));
    }
    return done;
}

std::string launcher_update_offer_text(const std::optional<LauncherUpdateOffer>& offer) {
    return json::write_document(offer, json::Style::compact);
}

std::string launcher_update_progress_text(const LauncherUpdateProgress& progress) {
    return json::write_document(progress, json::Style::compact);
}

}  // namespace mirelo::desktop
