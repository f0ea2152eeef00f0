#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/endpoints.h"
#include "base/result.h"
#include "json/record.h"
#include "json/value.h"
#include "records/catalogue.h"
#include "studio/server.h"
#include "studio/signing.h"
#include "studio/storage.h"

namespace mirelo::studio {

// What the local studio serves, read from "studio.json" in its data folder.

struct SiteAccount {
    std::string id;
    std::string email;
    std::optional<std::string> display_name;
    bool verified = false;
};

// A post of the studio's news (`game` empty) or of a game's devlog.
struct SitePost {
    std::string id;
    std::string slug;
    std::string title;
    std::optional<std::string> summary;
    std::int64_t publish_at = 0;
    std::string kind;  // "news" or "devlog"
    std::string game;
};

// One game channel: the channel record of each published build, without a
// download token, and the build served now.
struct SiteChannel {
    std::string game;
    std::string channel;
    std::string current;
    std::map<std::string, Channel, std::less<>> builds;
};

// One file of the launcher's self-update, in data/media/.
struct FeedFile {
    std::string platform;   // "linux-x86_64", "windows-x86_64"
    std::string file;       // a plain file name
    std::string signature;  // standard Base64 of the minisign signature text
};

struct SiteFeed {
    std::string version;
    std::optional<std::string> notes;
    std::string pub_date;
    std::vector<FeedFile> files;
};

struct SiteContent {
    SiteAccount account;
    // The catalogue as the demo account sees it; signed out, no game may be
    // installed and no channel is open.
    std::vector<Game> games;
    std::vector<SiteChannel> channels;
    std::vector<SitePost> posts;
    // "{game}/{mode}" to the board's JSON.
    std::map<std::string, json::Value, std::less<>> leaderboards;
    SiteFeed feed;
};

// The origin the data folder's channel records are written for; a studio on
// another port answers with its own origin in their place.
inline constexpr std::string_view local_studio_origin = "http://127.0.0.1:47600";

// Fault switches. Counters are used up one request at a time.
struct Faults {
    int failing_api = 0;                 // API requests answered 500
    int expired_tokens = 0;              // download tokens issued already expired
    int failing_downloads = 0;           // downloads answered 500
    int corrupt_downloads = 0;           // downloads with one byte changed
    std::chrono::milliseconds stall{0};  // every download pauses halfway
};

enum class TokenCheck { valid, expired, unknown };

// Whether `target` may receive a sign-in code: a plain http address on the
// loopback interface (127.0.0.1, localhost or [::1]) with a path and no user
// part or fragment.
bool is_loopback_redirect(std::string_view target);

// The API, the web site's sign-in, news, leaderboards and the self-update feed
// of the local studio, production at the root and staging below "/staging".
class Site {
public:
    using Log = std::function<void(const LoggedRequest&, int status)>;

    // Reads data/studio.json and the catalogue keys' seeds in data/keys/.
    static Result<std::unique_ptr<Site>> open(const std::filesystem::path& data, Faults faults = {});

    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;
    ~Site();

    // Every answer is reported to `log`, from the server's threads.
    void set_log(Log log);
    // Registers the routes; URLs in answers use the server's origin.
    void attach(StudioServer& server);

    // Serves `build` on the channel from now on; false when either is unknown.
    bool publish(std::string_view game, std::string_view channel, std::string_view build);

    // The self-update feed offers `version` in place of the data's; a version
    // no newer than the launcher's offers it nothing. Call before `attach`.
    void offer_launcher_version(std::string version);

    // For the download storage: whether `token` opens `game`'s files.
    TokenCheck check_download_token(std::string_view game, std::string_view token) const;
    // The download faults applied to one storage answer.
    Reply with_download_faults(Reply reply);
    // Routes requests below `prefix` to `handler`, logged and with the
    // download faults applied.
    void attach_downloads(StudioServer& server, std::string prefix, Handler handler);
    // Serves each game's storage folder, data/storage/{game}/, below
    // "/storage/{game}/" to the download tokens this site issued for it.
    Result<void> attach_storage(StudioServer& server);

    const SiteContent& content() const { return content_; }

private:
    Site(std::filesystem::path data, SiteContent content, Seed production_seed, Seed staging_seed, Faults faults);

    struct State;
    struct Routes;
    Handler logged(Handler handler);

    std::filesystem::path data_;
    SiteContent content_;
    Seed production_seed_;
    Seed staging_seed_;
    std::unique_ptr<State> state_;
    struct GameStorage {
        std::unique_ptr<DownloadStorage> storage;
        std::string token;
    };
    std::map<std::string, GameStorage, std::less<>> storages_;
};

// A seed file's 64 hexadecimal digits (blanks and line breaks after them allowed).
Result<Seed> read_seed_file(const std::filesystem::path& file);

}  // namespace mirelo::studio

namespace mirelo::json {

template <>
struct RecordTraits<studio::SiteAccount> {
    static constexpr std::string_view name = "SiteAccount";
    static constexpr auto fields = std::tuple{
        field("id", &studio::SiteAccount::id),
        field("email", &studio::SiteAccount::email),
        field("displayName", &studio::SiteAccount::display_name, Presence::optional),
        field("verified", &studio::SiteAccount::verified),
    };
};

template <>
struct RecordTraits<studio::SitePost> {
    static constexpr std::string_view name = "SitePost";
    static constexpr auto fields = std::tuple{
        field("id", &studio::SitePost::id),
        field("slug", &studio::SitePost::slug),
        field("title", &studio::SitePost::title),
        field("summary", &studio::SitePost::summary, Presence::optional),
        field("publish_at", &studio::SitePost::publish_at),
        field("kind", &studio::SitePost::kind),
        field("game", &studio::SitePost::game, Presence::defaulted),
    };
};

template <>
struct RecordTraits<studio::SiteChannel> {
    static constexpr std::string_view name = "SiteChannel";
    static constexpr auto fields = std::tuple{
        field("game", &studio::SiteChannel::game),
        field("channel", &studio::SiteChannel::channel),
        field("current", &studio::SiteChannel::current),
        field("builds", &studio::SiteChannel::builds),
    };
};

template <>
struct RecordTraits<studio::FeedFile> {
    static constexpr std::string_view name = "FeedFile";
    static constexpr auto fields = std::tuple{
        field("platform", &studio::FeedFile::platform),
        field("file", &studio::FeedFile::file),
        field("signature", &studio::FeedFile::signature),
    };
};

template <>
struct RecordTraits<studio::SiteFeed> {
    static constexpr std::string_view name = "SiteFeed";
    static constexpr auto fields = std::tuple{
        field("version", &studio::SiteFeed::version),
        field("notes", &studio::SiteFeed::notes, Presence::optional),
        field("pub_date", &studio::SiteFeed::pub_date),
        field("files", &studio::SiteFeed::files),
    };
};

template <>
struct RecordTraits<studio::SiteContent> {
    static constexpr std::string_view name = "SiteContent";
    static constexpr auto fields = std::tuple{
        field("account", &studio::SiteContent::account),
        field("games", &studio::SiteContent::games),
        field("channels", &studio::SiteContent::channels),
        field("posts", &studio::SiteContent::posts, Presence::defaulted),
        field("leaderboards", &studio::SiteContent::leaderboards, Presence::defaulted),
        field("feed", &studio::SiteContent::feed),
    };
};

}  // namespace mirelo::json
