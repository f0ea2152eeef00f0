/*
 * Plays the studio's web service from a data directory: a JSON API, browser sign-in, update feed,
 * pictures, pages and game downloads. Site::open reads and checks the data, then attach and
 * attach_storage register handlers on a StudioServer. A request passes through logged, then its
 * mount's gate, then the first route in Routes whose method and pattern fit; downloads go through
 * check_download_token and with_download_faults instead. Handlers run on several threads, so what
 * changes between requests (codes, tokens, fault counters, current builds) sits in State behind
 * one mutex. That mutex is not recursive: State's own helpers lock it, so they must be called
 * before an answer takes the lock.
 */
#include "studio/site.h"

#include <openssl/rand.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <span>
#include <stdexcept>

#include "auth/pkce.h"
#include "json/writer.h"
#include "platform/fs.h"

namespace mirelo::studio {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// The empty prefix is production. A per-environment mount is served once for each entry, so
// "/v1/content/posts" also answers at "/staging/v1/content/posts".
constexpr std::string_view environment_prefixes[] = {"", "/staging"};
constexpr std::chrono::minutes code_lifetime{10};
constexpr std::chrono::hours download_token_lifetime{1};

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// Gives two characters per byte, so 16 bytes make 32 characters. A failing random source throws
// rather than yielding a predictable token.
std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size())) != 1) {
        throw std::runtime_error("read the system's random source");
    }
    std::string hex;
    // The loop variable is unsigned so that bytes from 0x80 up do not turn negative, and "02"
    // keeps the leading zero: 5 becomes "05".
    for (unsigned char byte : raw) hex += fmt::format("{:02x}", byte);
    return hex;
}

// The target's query read as a URL's, so "+" and "%XX" decode as browsers send them.
std::optional<std::string> query_value(std::string_view target, std::string_view name) {
    return query_param(fmt::format("http://127.0.0.1{}", target), name);
}

std::optional<std::string> form_value(std::string_view body, std::string_view name) {
    return query_param(fmt::format("http://127.0.0.1/?{}", body), name);
}

// Works on one input character at a time, so the "&" of an entity it has just written is not
// escaped again. Both quote marks are covered, which lets the result stand inside a quoted
// attribute.
std::string html_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

Reply text_reply(int status, std::string body, std::string content_type) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

Reply value_reply(const json::Value& value) { return json_reply(200, json::to_text(value)); }

Reply unauthorized() { return error_reply(401, "unauthorized", "You've been signed out. Please sign in again."); }
Reply not_found() { return error_reply(404, "not_found", "Nothing here."); }

// The path's segments after `prefix`; none when the path does not start with it.
std::optional<std::vector<std::string>> segments_after(std::string_view path, std::string_view prefix) {
    // After "/storage/", the path "/storage/a/b" gives {"a", "b"} and "/storage/" itself gives an
    // empty list, which differs from nullopt.
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    std::vector<std::string> segments;
    while (!path.empty()) {
        auto slash = path.find('/');
        segments.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
        // A trailing slash counts as one more, empty segment: "a/" gives {"a", ""}. Without this
        // line it would look the same as "a".
        if (path.empty()) segments.emplace_back();
    }
    return segments;
}

// The name is joined to a data directory afterwards, so anything that could step out of that
// directory or cut the name short is refused: separators of either kind, the dot names and a NUL.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Only the title is escaped here. The body goes in as HTML, so callers must escape the data they
// put into it, and must hand over the title raw or "&" would show as "&amp;".
std::string page(std::string_view title, std::string_view body) {
    return fmt::format(
        "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>{} · Mirelo (local studio)</title>"
        "<body style=\"margin:0;display:grid;place-items:center;min-height:100vh;background:#121315;color:#ece6d8;"
        "font:16px/1.5 Arial,sans-serif\"><main style=\"max-width:420px;padding:24px;text-align:center\">"
        "<p style=\"letter-spacing:.2em;text-transform:uppercase;font-size:12px;color:#e2c27a\">Mirelo · local "
        "studio</p>{}</main></body></html>",
        html_escape(title), body);
}

Reply bad_sign_in_link(std::string_view why) {
    return text_reply(400,
                      page("Sign-in link not valid", fmt::format("<h1>This sign-in link is not valid</h1><p>{}</p>"
                                                                 "<p>Start the sign-in again from the launcher.</p>",
                                                                 html_escape(why))),
                      "text/html; charset=utf-8");
}

// A PKCE S256 challenge is a 32-byte SHA-256 digest in base64url without padding: 256 bits at 6
// per character need 43 characters. The lambda takes unsigned char because std::isalnum is
// undefined for negative values.
bool is_challenge(std::string_view text) {
    return text.size() == 43 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

}  // namespace

bool is_loopback_redirect(std::string_view target) {
    constexpr std::string_view scheme = "http://";
    if (!target.starts_with(scheme)) return false;
    // The target later becomes a Location header, where a line break would end the header. Spaces,
    // control characters, DEL and bytes outside ASCII are refused outright.
    for (unsigned char c : target) {
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    std::string_view rest = target.substr(scheme.size());
    auto authority_end = rest.find_first_of("/?#");
    if (authority_end == std::string_view::npos || rest[authority_end] != '/') return false;
    std::string_view authority = rest.substr(0, authority_end);
    // Text before an "@" is user information and not the host: "localhost@elsewhere" leads to
    // elsewhere. A fragment is refused because way_back appends query values, and after a "#" they
    // would not reach the launcher.
    if (target.find('#') != std::string_view::npos || authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host has colons of its own, so the port is looked for after the closing bracket:
    // "[::1]:5000" gives the host "[::1]" and the port "5000".
    if (authority.starts_with("[")) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(":")) return false;
            port = after.substr(1);
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
    // An absent port is fine, but "localhost:" with nothing after the colon is refused.
    if (authority.find(':') != std::string_view::npos && !authority.starts_with("[") && port.empty()) return false;
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check rejects trailing text such as "80x". A number too large for `value` is
        // reported in `error`, and one such as 70000 fails the range test.
        if (error != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) return false;
    }
    return true;
}

// Reads 64 hexadecimal digits, in either case, into 32 bytes. Spaces and line ends are tolerated
// only at the end of the file; a different length or a stray character is an error that names the
// file.
Result<Seed> read_seed_file(const fs::path& file) {
    auto text = TRY(platform::read_file(file));
    std::string_view digits = text;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r' || digits.back() == ' ')) {
        digits.remove_suffix(1);
    }
    Seed seed{};
    if (digits.size() != seed.size() * 2) {
        return std::unexpected(
            CoreError::message(fmt::format("{} does not hold 64 hexadecimal digits", file.string())));
    }
    for (std::size_t index = 0; index < seed.size(); ++index) {
        const char* first = digits.data() + index * 2;
        unsigned value = 0;
        auto [end, error] = std::from_chars(first, first + 2, value, 16);
        // Two digits make one byte, so "1f" gives 31. Requiring both to be consumed catches pairs
        // such as "1g", where the parser stops after the first digit without an error.
        if (error != std::errc{} || end != first + 2) {
            return std::unexpected(
                CoreError::message(fmt::format("{} does not hold 64 hexadecimal digits", file.string())));
        }
        seed[index] = static_cast<unsigned char>(value);
    }
    return seed;
}

// The part of the site that changes while it serves. `mutex` guards the fields below it, and
// std::less<> lets the maps and sets be searched with a string_view without building a string.
struct Site::State {
    mutable std::mutex mutex;
    Faults faults;
    Log log;
    // Where the studio is reached. attach replaces the default with the server's own origin, and
    // stored addresses that begin with local_studio_origin are rewritten to this value as they are
    // sent.
    std::string origin = std::string(local_studio_origin);
    // Each value must name a build that the channel holds, because Routes::channel uses the
    // lookup's result without checking it. Site::open checks the initial values and Site::publish
    // the later ones.
    std::map<std::string, std::string, std::less<>> current_builds;  // "{game}/{channel}"

    // What approval remembers until the launcher trades its code for a token: the exchange must
    // show the verifier behind `challenge` and repeat the same `redirect`.
    struct PendingCode {
        std::string challenge;
        std::string redirect;
        Clock::time_point expires;
    };
    std::map<std::string, PendingCode, std::less<>> codes;
    std::set<std::string, std::less<>> sign_in_tokens;
    std::set<std::string, std::less<>> revoked_tokens;
    std::map<std::string, std::string, std::less<>> game_tokens;  // token -> game

    // `expires` is in Unix seconds. Entries stay after that time, which lets check_download_token
    // tell an expired token from an unknown one.
    struct DownloadToken {
        std::string game;
        std::int64_t expires = 0;
    };
    std::map<std::string, DownloadToken, std::less<>> download_tokens;

    // The answer to a bearer that is no live sign-in token; none when the
    // request may go on (signed in, or no bearer at all).
    std::optional<Reply> refuse_stale_bearer(const LoggedRequest& request) const {
        auto bearer = request.bearer();
        if (!bearer) return std::nullopt;
        std::lock_guard lock(mutex);
        if (sign_in_tokens.contains(*bearer)) return std::nullopt;
        return unauthorized();
    }

    // Takes the mutex itself, so calling it with the lock held would deadlock. A request without a
    // bearer counts as signed out.
    bool is_signed_in(const LoggedRequest& request) const {
        auto bearer = request.bearer();
        std::lock_guard lock(mutex);
        return bearer && sign_in_tokens.contains(*bearer);
    }

    // Uses up one unit of the chosen fault counter. Test and decrement happen under one lock, so a
    // counter of 2 strikes exactly two calls even when requests overlap; zero or less means the
    // fault is off.
    bool take_one(int Faults::*counter) {
        std::lock_guard lock(mutex);
        if (faults.*counter <= 0) return false;
        --(faults.*counter);
        return true;
    }
};

Site::Site(fs::path data, SiteContent content, Seed production_seed, Seed staging_seed, Faults faults)
    : data_(std::move(data)),
      content_(std::move(content)),
      production_seed_(production_seed),
      staging_seed_(staging_seed),
      state_(std::make_unique<State>()) {
    // No lock is needed here, since no handler can reach this object before its constructor
    // returns.
    state_->faults = faults;
    for (const auto& channel : content_.channels) {
        state_->current_builds[channel.game + "/" + channel.channel] = channel.current;
    }
    // The demo's seasons run on: one that has ended by the time the studio
    // starts ends four weeks after today instead, so the Arena stays live.
    constexpr std::int64_t day_ms = 86'400'000;
    // The stored end times are in milliseconds, while now_seconds counts seconds.
    const std::int64_t now_ms = now_seconds() * 1000;
    for (auto& [name, board] : content_.leaderboards) {
        json::Object* fields = board.as_object();
        auto season = fields ? fields->find("season") : json::Object::iterator{};
        // A missing board object is tested first, because `season` is then an empty iterator that
        // must not be compared or followed. Boards without a season object are left as they are.
        if (!fields || season == fields->end() || !season->second.as_object()) continue;
        json::Object& about = *season->second.as_object();
        auto ends = about.find("endsAt");
        auto ends_ms =
            ends != about.end() && ends->second.as_number() ? ends->second.as_number()->as_i64() : std::nullopt;
        // Subtracting the remainder goes back to midnight UTC before 28 days are added: at 20,000
        // days and 5 hours after the epoch, the new end is day 20,028 at 00:00. Seasons still
        // running, and those without a whole-number end, keep their value.
        if (ends_ms && *ends_ms <= now_ms) ends->second = json::Value(now_ms - now_ms % day_ms + 28 * day_ms);
    }
}

// Defined here because destroying the unique_ptr needs the complete State.
Site::~Site() = default;

Result<std::unique_ptr<Site>> Site::open(const fs::path& data, Faults faults) {
    auto file = data / "studio.json";
    auto text = TRY(platform::read_file(file));
    auto content = json::read_document<SiteContent>(text);
    if (!content) return std::unexpected(CoreError(std::move(content).error()).with_context("read " + file.string()));
    for (const auto& channel : content->channels) {
        // A channel serving a build it lacks is refused at startup, since Routes::channel would
        // otherwise follow an end iterator on the first request for it.
        if (!channel.builds.contains(channel.current)) {
            return std::unexpected(
                CoreError::message(fmt::format("{}: channel {}/{} serves {}, which it does not hold", file.string(),
                                               channel.game, channel.channel, channel.current)));
        }
    }
    auto production = TRY(read_seed_file(data / "keys" / "catalogue-production.seed"));
    auto staging = TRY(read_seed_file(data / "keys" / "catalogue-staging.seed"));
    return std::unique_ptr<Site>(new Site(data, std::move(*content), production, staging, faults));
}

void Site::set_log(Log log) {
    std::lock_guard lock(state_->mutex);
    state_->log = std::move(log);
}

// Wraps a handler so that the log sees the request with its final status. A handler that passes
// the request on is logged as 404. The closure keeps `this`, so the site must outlive the handlers
// registered with the server.
Handler Site::logged(Handler handler) {
    return [this, handler = std::move(handler)](const LoggedRequest& request) -> std::optional<Reply> {
        auto reply = handler(request);
        Log log;
        {
            std::lock_guard lock(state_->mutex);
            // The callback is copied under the lock and run outside it, so a slow log does not
            // hold up other requests and one that calls set_log does not deadlock.
            log = state_->log;
        }
        if (log) log(request, reply ? reply->status : 404);
        return reply;
    };
}

// Moves a channel to another of its own builds. False means that the game, the channel or the
// build is unknown, and nothing has changed. Download tokens already handed out stay as they are,
// since they are tied to a game and not to a build.
bool Site::publish(std::string_view game, std::string_view channel, std::string_view build) {
    for (const auto& each : content_.channels) {
        if (each.game == game && each.channel == channel && each.builds.contains(build)) {
            std::lock_guard lock(state_->mutex);
            state_->current_builds[each.game + "/" + each.channel] = std::string(build);
            return true;
        }
    }
    return false;
}

void Site::offer_launcher_version(std::string version) { content_.feed.version = std::move(version); }

TokenCheck Site::check_download_token(std::string_view game, std::string_view token) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->download_tokens.find(token);
    // A token issued for another game is reported as unknown, the same as one that was never
    // issued.
    if (found == state_->download_tokens.end() || found->second.game != game) return TokenCheck::unknown;
    // The expiry second itself is already too late: a token with expiry 1000 is valid at 999 and
    // expired at 1000.
    return found->second.expires <= now_seconds() ? TokenCheck::expired : TokenCheck::valid;
}

// Applies the configured faults to a finished reply, in this order: replaced by a 500, one byte
// damaged, body stalled. A reply turned into a 500 uses up no corruption and is not stalled.
Reply Site::with_download_faults(Reply reply) {
    if (state_->take_one(&Faults::failing_downloads)) {
        return error_reply(500, "server", "The download storage is having a moment.");
    }
    // The status and body are tested before take_one, so a refusal or an empty body does not use
    // up a corruption meant for real data. A body supplied through generated_size leaves `body`
    // empty and so does not count.
    if (reply.status == 200 && !reply.body.empty() && state_->take_one(&Faults::corrupt_downloads)) {
        // XOR with a non-zero value always changes the byte, while the length stays the same: in a
        // 10-byte body it is the byte at index 5.
        reply.body[reply.body.size() / 2] ^= 0x5a;
    }
    std::chrono::milliseconds stall;
    {
        std::lock_guard lock(state_->mutex);
        stall = state_->faults.stall;
    }
    // With no stall configured, a delay set by the handler itself is kept.
    if (stall.count() > 0) reply.body_delay = stall;
    return reply;
}

void Site::attach_downloads(StudioServer& server, std::string prefix, Handler handler) {
    // The faults are applied inside logged, so the log shows the status that was sent, such as the
    // 500 of a failing download.
    server.route(std::move(prefix), logged([this, handler = std::move(handler)](const LoggedRequest& request) {
                     auto reply = handler(request);
                     // A request the handler passes on uses up no fault.
                     if (!reply) return reply;
                     return std::optional<Reply>(with_download_faults(std::move(*reply)));
                 }));
}

// Gives each directory below data/storage its own DownloadStorage, named after the game, then
// registers one handler for them all. The handler reads storages_ without a lock, so the map is
// filled before the route exists. A root that cannot be read is returned as an error.
Result<void> Site::attach_storage(StudioServer& server) {
    auto root = data_ / "storage";
    std::error_code error;
    for (fs::directory_iterator each(root, error), end; !error && each != end; each.increment(error)) {
        if (!each->is_directory(error)) continue;
        std::string game = each->path().filename().string();
        // The storage itself knows one token; this site decides which
        // download tokens stand for it.
        std::string token = "studio-" + random_hex(16);
        storages_[game] = {std::make_unique<DownloadStorage>(each->path(), token), token};
    }
    if (error) return std::unexpected(CoreError::message(fmt::format("read {}: {}", root.string(), error.message())));
    attach_downloads(server, "/storage/", [this](const LoggedRequest& request) -> std::optional<Reply> {
        std::string path = request.path();
        auto parts = segments_after(path, "/storage/");
        // Needs a game and something after it: "/storage/a" has one segment and is answered 404.
        if (!parts || parts->size() < 2) return not_found();
        auto storage = storages_.find((*parts)[0]);
        if (storage == storages_.end()) return not_found();
        auto token = request.bearer();
        // A request without a bearer is treated like one with an unknown token. Expired tokens get
        // a code of their own below, which lets a client tell them apart from refused ones.
        auto check = token ? check_download_token((*parts)[0], *token) : TokenCheck::unknown;
        if (check == TokenCheck::expired) {
            return error_reply(403, "download_expired", "The download link has expired.");
        }
        if (check == TokenCheck::unknown) return error_reply(403, "forbidden", "The download link has expired.");
        LoggedRequest inner = request;
        // Drops "/storage/" and the game but keeps the slash and the query: for the game "abc", 9
        // + 3 characters go, and "/storage/abc/f?x=1" becomes "/f?x=1".
        inner.target = request.target.substr(std::string_view("/storage/").size() + (*parts)[0].size());
        // The client's token must go before the storage's own is added, because bearer lookup
        // reads the first header of that name. Header names are compared without regard to case.
        std::erase_if(inner.headers, [](const auto& header) {
            return std::equal(header.first.begin(), header.first.end(), std::string_view("authorization").begin(),
                              std::string_view("authorization").end(),
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        });
        inner.headers.emplace_back("Authorization", "Bearer " + storage->second.token);
        return storage->second.storage->answer(inner);
    });
    return {};
}

// The site's answers, and the tables that say which request each one gets.
struct Site::Routes {
    // A request as an answer sees it: the environment it came in below and
    // the path segments that the route's "{}" matched, in order.
    struct Call {
        Site& site;
        const LoggedRequest& request;
        std::string_view env;  // "" or "/staging"
        // Views into the path string held by Routes::answer, so they are valid only while the
        // answer runs.
        const std::vector<std::string_view>& segments;

        State& state() const { return *site.state_; }
        const SiteContent& content() const { return site.content_; }
        bool is_staging() const { return !env.empty(); }
    };
    using Answer = Reply (*)(const Call&);
    // Answers before the routes are looked at: a fault, a refused link.
    using Gate = std::optional<Reply> (*)(Site&, const LoggedRequest&);

    // One answer: the method, and the path below the environment's prefix in
    // which "{}" stands for one segment.
    struct Route {
        // Must match exactly; a known path with another method ends in the same 404 as an unknown
        // path.
        std::string_view method;
        std::string_view path;
        Answer answer;
    };

    // One prefix handed to the server. A request below it that no route
    // takes is answered 404, and logged like the rest.
    struct Mount {
        std::string_view prefix;
        bool is_per_environment;  // also served below each environment's prefix
        // May be null. Otherwise it runs for each request below the prefix, before the routes are
        // tried, so it also covers paths that no route takes.
        Gate gate;
        std::span<const Route> routes;
    };

    // Uses up one failing_api unit per request below "/v1/", in either environment, whether or not
    // a route would have matched.
    static std::optional<Reply> refuse_failing_api(Site& site, const LoggedRequest&) {
        if (!site.state_->take_one(&Faults::failing_api)) return std::nullopt;
        return error_reply(500, "server", "The studio's servers are having a moment. Please try again.");
    }

    // Returns a pointer into the site's content, or null for an unknown id; callers turn null into
    // a 404.
    static const Game* find_game(const Call& call, std::string_view id) {
        for (const auto& game : call.content().games) {
            if (game.id == id) return &game;
        }
        return nullptr;
    }

    // The catalogue as the asker sees it, signed for the environment.
    static Reply catalogue(const Call& call) {
        // No bearer gives the signed-out catalogue, but a bearer that is not a live sign-in token
        // gets 401 instead of quietly falling back to it.
        if (auto refused = call.state().refuse_stale_bearer(call.request)) return *refused;
        const bool signed_in = call.state().is_signed_in(call.request);
        const bool staging = call.is_staging();
        Catalogue list;
        list.v = 1;
        list.env = staging ? "staging" : "production";
        list.at = now_seconds();
        if (signed_in) list.account = call.content().account.email;
        std::string origin;
        {
            std::lock_guard lock(call.state().mutex);
            origin = call.state().origin;
        }
        // Works on a copy of each game, so the rewritten addresses and the reset rights below stay
        // out of the shared content that later requests read.
        for (Game game : call.content().games) {
            if (json::Object* art = game.art.as_object()) {
                for (auto& [kind, address] : *art) {
                    const std::string* text = address.as_string();
                    if (text && text->starts_with(local_studio_origin)) {
                        // Only the leading origin is swapped and the rest of the address is kept.
                        // Pictures hosted elsewhere do not start with local_studio_origin and pass
                        // unchanged.
                        address = json::Value(origin + text->substr(local_studio_origin.size()));
                    }
                }
            }
            if (!signed_in)
                game.you =
                    You{.visible = game.you.visible, .install = false, .tester = false, .grade = "", .channels = {}};
            list.games.push_back(std::move(game));
        }
        // Each environment signs with its own seed and key id, so a staging catalogue does not
        // verify with the production key.
        auto key = SigningKey::from_seed(staging ? call.site.staging_seed_ : call.site.production_seed_);
        return json_reply(200,
                          write_envelope(sign_catalogue(key, list, staging ? "local-staging" : "local-production")));
    }

    // Trades an approved code for a sign-in token. The body must be JSON with the strings "code",
    // "verifier" and "redirectUri"; a missing one, one of another type or unreadable JSON gives
    // invalid_request.
    static Reply token(const Call& call) {
        auto body = json::read_document<json::Value>(call.request.body);
        auto member = [&](std::string_view key) -> std::optional<std::string> {
            if (!body) return std::nullopt;
            const json::Value* value = body->find(key);
            if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
            return *value->as_string();
        };
        auto code = member("code");
        auto verifier = member("verifier");
        auto redirect = member("redirectUri");
        if (!code || !verifier || !redirect) {
            return error_reply(400, "invalid_request", "The sign-in request was incomplete. Please try again.");
        }
        State& state = call.state();
        // Held to the end, so of two exchanges racing for the same code only one can find it.
        std::lock_guard lock(state.mutex);
        auto found = state.codes.find(*code);
        if (found == state.codes.end()) {
            return error_reply(400, "invalid_grant", "That sign-in has expired. Please start it again.");
        }
        // A code is used once, whatever the outcome.
        State::PendingCode pending = std::move(found->second);
        // The entry was moved out first because erasing destroys it. It goes before the checks
        // below, so a wrong verifier also spends the code.
        state.codes.erase(found);
        // Expiry, redirect and verifier fail with one and the same answer. The verifier is proved
        // by hashing it again and comparing with the challenge given at approval.
        if (pending.expires < Clock::now() || pending.redirect != *redirect ||
            pkce_challenge(*verifier) != pending.challenge) {
            return error_reply(400, "invalid_grant", "That sign-in has expired. Please start it again.");
        }
        std::string token = "st-" + random_hex(24);
        state.sign_in_tokens.insert(token);
        return value_reply(json::Object{{"token", json::Value(token)}});
    }

    // Answers an empty object in every case, so signing out twice, or without a token, is not an
    // error.
    static Reply sign_out(const Call& call) {
        if (auto bearer = call.request.bearer()) {
            State& state = call.state();
            std::lock_guard lock(state.mutex);
            if (state.sign_in_tokens.erase(*bearer) > 0) state.revoked_tokens.insert(*bearer);
        }
        return value_reply(json::Object{});
    }

    // Lists posts of one kind, newest first. Without parameters it gives the five latest of kind
    // "news".
    static Reply posts(const Call& call) {
        const auto& target = call.request.target;
        auto kind = query_value(target, "kind").value_or("news");
        auto game = query_value(target, "game").value_or("");
        std::size_t limit = 5;
        if (auto text = query_value(target, "limit")) {
            std::size_t value = 0;
            auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
            // Zero, a sign, trailing text or an overflowing number is answered 400. Larger valid
            // limits are capped, so 200 is treated as 50.
            if (error != std::errc{} || end != text->data() + text->size() || value == 0) {
                return error_reply(400, "invalid_request", "The limit must be a positive whole number.");
            }
            limit = std::min<std::size_t>(value, 50);
        }
        std::vector<const SitePost*> chosen;
        for (const auto& post : call.content().posts) {
            // News without a game lists every game's news. For other kinds the game is always
            // compared, so leaving it out does not widen the list.
            if (post.kind == kind && (kind == "news" ? game.empty() || post.game == game : post.game == game)) {
                chosen.push_back(&post);
            }
        }
        // Posts with equal times keep their order in the data. Cutting to the limit must come
        // after the sort, or newer posts further down could be lost.
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const SitePost* a, const SitePost* b) { return a->publish_at > b->publish_at; });
        if (chosen.size() > limit) chosen.resize(limit);
        json::Array posts;
        for (const auto* post : chosen) {
            posts.emplace_back(json::Object{
                {"id", json::Value(post->id)},
                {"slug", json::Value(post->slug)},
                {"title", json::Value(post->title)},
                {"summary", post->summary ? json::Value(*post->summary) : json::Value()},
                {"publish_at", json::Value(post->publish_at)},
            });
        }
        return value_reply(json::Object{{"posts", json::Value(std::move(posts))}});
    }

    // /v1/launcher/games/{game}/channels/{channel}
    static Reply channel(const Call& call) {
        std::string_view game_id = call.segments[0];
        std::string_view channel_id = call.segments[1];
        State& state = call.state();
        // The refusals run from general to specific: 401 when signed out, 404 for an unknown game,
        // 403 when the account can't install it, 404 for a channel not granted. This check locks
        // the mutex itself, so it stays ahead of the lock below.
        if (!state.is_signed_in(call.request)) return unauthorized();
        const Game* game = find_game(call, game_id);
        if (game == nullptr) return not_found();
        if (!game->you.install) return error_reply(403, "forbidden", "This account can't install this game.");
        if (std::find(game->you.channels.begin(), game->you.channels.end(), channel_id) == game->you.channels.end()) {
            return not_found();
        }
        for (const auto& channel : call.content().channels) {
            if (channel.game != game_id || channel.channel != channel_id) continue;
            std::lock_guard lock(state.mutex);
            // A copy, because the token and address set below belong to this answer alone. The
            // lookup is followed unchecked, on the rule that a current build is one the channel
            // holds.
            Channel answer = channel.builds.find(state.current_builds[channel.game + "/" + channel.channel])->second;
            if (answer.manifest.starts_with(local_studio_origin)) {
                answer.manifest = state.origin + answer.manifest.substr(local_studio_origin.size());
            }
            answer.dl_token = "dl-" + random_hex(16);
            // One hour, so the expiry is 3600 seconds from now.
            answer.dl_token_expires = now_seconds() + std::chrono::seconds(download_token_lifetime).count();
            // Counted here rather than with take_one, which would lock the mutex this block
            // already holds. The token is handed out one second past its end, so the storage
            // answers download_expired.
            if (state.faults.expired_tokens > 0) {
                --state.faults.expired_tokens;
                answer.dl_token_expires = now_seconds() - 1;
            }
            // The stored expiry is the one sent to the client, so both sides agree on when the
            // token ends.
            state.download_tokens[answer.dl_token] = {std::string(game_id), answer.dl_token_expires};
            return json_reply(200, json::write_document(answer, json::Style::compact));
        }
        return not_found();
    }

    // /v1/launcher/games/{game}/status
    static Reply status(const Call& call) {
        // Needs a live sign-in token, and reports the account along with the grade and channels it
        // has for this game.
        if (!call.state().is_signed_in(call.request)) return unauthorized();
        const Game* game = find_game(call, call.segments[0]);
        if (game == nullptr) return not_found();
        json::Array channels;
        for (const auto& channel : game->you.channels) channels.emplace_back(channel);
        return value_reply(json::Object{{"account", json::to_value(call.content().account)},
                                        {"grade", json::Value(game->you.grade)},
                                        {"channels", json::Value(std::move(channels))}});
    }

    // /v1/pvp/{game}/leaderboard
    static Reply leaderboard(const Call& call) {
        std::string_view game = call.segments[0];
        auto mode = query_value(call.request.target, "mode");
        if (!mode || (*mode != "open" && *mode != "ranked")) {
            return error_reply(400, "invalid_request", "The mode must be open or ranked.");
        }
        // Boards are stored under "{game}/{mode}", so mode "ranked" for the game "abc" looks up
        // "abc/ranked".
        auto board = call.content().leaderboards.find(fmt::format("{}/{}", game, *mode));
        if (board == call.content().leaderboards.end()) return not_found();
        if (*mode == "ranked") {
            // Ranked boards open only to the game's own token.
            auto bearer = call.request.bearer();
            State& state = call.state();
            std::lock_guard lock(state.mutex);
            auto token = bearer ? state.game_tokens.find(*bearer) : state.game_tokens.end();
            // A missing, unknown or foreign token gets the same 404 as a board that does not
            // exist. A token issued by game_token for one game does not open another's.
            if (token == state.game_tokens.end() || token->second != game) return not_found();
        }
        return value_reply(board->second);
    }

    // /v1/pvp/{game}/token
    static Reply game_token(const Call& call) {
        std::string_view game = call.segments[0];
        State& state = call.state();
        // Locks the mutex itself, so it must run before the lock_guard further down.
        if (!state.is_signed_in(call.request)) return unauthorized();
        // One board of either mode is enough for a game to get tokens; without one the request is
        // answered 404.
        bool has_board = call.content().leaderboards.contains(fmt::format("{}/open", game)) ||
                         call.content().leaderboards.contains(fmt::format("{}/ranked", game));
        if (!has_board) return not_found();
        std::string token = "gt-" + random_hex(16);
        std::lock_guard lock(state.mutex);
        state.game_tokens[token] = std::string(game);
        return value_reply(json::Object{{"token", json::Value(token)}});
    }

    // The launcher's one-time values, from the query of a page or the body of a form.
    struct SignInLink {
        std::optional<std::string> challenge;
        std::optional<std::string> redirect;
        std::optional<std::string> state;
    };

    static SignInLink read_sign_in_link(const LoggedRequest& request) {
        // The sign-in page gets its values in the query, and its two forms post them back in the
        // body. Reading both here lets the gate and the answers see the same values.
        const bool is_form = request.method == "POST";
        auto value = [&](std::string_view name) {
            return is_form ? form_value(request.body, name) : query_value(request.target, name);
        };
        return {value("challenge"), value("redirect_uri"), value("state")};
    }

    // Runs before the page and before both buttons. The answers below dereference the challenge,
    // redirect and state without checking, and this gate is what guarantees that they are set.
    static std::optional<Reply> refuse_bad_sign_in_link(Site&, const LoggedRequest& request) {
        auto link = read_sign_in_link(request);
        // The redirect is judged first, and a bad link gets a page of its own instead of being
        // sent back, since the way back is the very thing in doubt.
        if (!link.redirect || !is_loopback_redirect(*link.redirect)) {
            return bad_sign_in_link("It does not lead back to a launcher on this computer.");
        }
        if (!link.challenge || !is_challenge(*link.challenge) || !link.state || link.state->empty()) {
            return bad_sign_in_link("It lacks the launcher's one-time values.");
        }
        return std::nullopt;
    }

    // Where the browser goes back to, ready for its query's next value.
    static std::string way_back(const SignInLink& link) {
        return *link.redirect + (link.redirect->find('?') == std::string::npos ? "?" : "&");
    }

    // The web site's sign-in: a page that shows the demo account, and its
    // two buttons, each sending the browser back to the launcher.
    static Reply sign_in_page(const Call& call) {
        auto link = read_sign_in_link(call.request);
        const auto& account = call.content().account;
        // The values come from the link and are escaped to stay inside their quoted attribute. The
        // names are fixed words and go in as they are.
        auto hidden = [](std::string_view name, std::string_view text) {
            return fmt::format("<input type=\"hidden\" name=\"{}\" value=\"{}\">", name, html_escape(text));
        };
        std::string fields = hidden("challenge", *link.challenge) + hidden("redirect_uri", *link.redirect) +
                             hidden("state", *link.state);
        // The style attribute is left open on purpose: each button in the text below adds its own
        // colours and then the closing quote.
        std::string button =
            "style=\"font:600 16px Arial,sans-serif;padding:10px "
            "22px;border-radius:8px;border:0;margin:6px;"
            "cursor:pointer";
        std::string body = fmt::format(
            "<h1 style=\"font:600 26px Georgia,serif\">Sign in to the Mirelo Launcher</h1>"
            "<p>Signed in on this site as</p><p id=\"account\"><strong>{}</strong><br>{}</p>"
            "<form method=\"post\" action=\"{}/launcher/signin/approve\">{}"
            "<button id=\"approve\" type=\"submit\" {};background:#c9a24a;color:#1a1406\">"
            "Approve</button></form>"
            "<form method=\"post\" action=\"{}/launcher/signin/cancel\">{}"
            "<button id=\"cancel\" type=\"submit\" {};background:#2a2b2f;color:#ece6d8\">"
            "Cancel</button></form>",
            html_escape(account.display_name.value_or(account.email)), html_escape(account.email), call.env, fields,
            button, call.env, fields, button);
        return text_reply(200, page("Sign in", body), "text/html; charset=utf-8");
    }

    // With 303 the browser follows the address with a GET, which the launcher's listener needs
    // after a posted form.
    static Reply see_other(std::string location) {
        Reply reply = text_reply(303, "", "text/plain");
        reply.headers.emplace_back("Location", std::move(location));
        return reply;
    }

    // Issues a one-time code bound to this link's challenge and redirect, valid for ten minutes.
    // It is stored before the browser is sent back, so the launcher can exchange it at once.
    static Reply approve_sign_in(const Call& call) {
        auto link = read_sign_in_link(call.request);
        std::string code = "code-" + random_hex(16);
        {
            State& state = call.state();
            std::lock_guard lock(state.mutex);
            state.codes[code] = {*link.challenge, *link.redirect, Clock::now() + code_lifetime};
        }
        return see_other(way_back(link) + "code=" + form_encode(code) + "&state=" + form_encode(*link.state));
    }

    static Reply cancel_sign_in(const Call& call) {
        auto link = read_sign_in_link(call.request);
        // Nothing is stored. The state goes back with the error, so the launcher can match the
        // refusal to the sign-in it started.
        return see_other(way_back(link) + "error=access_denied&state=" + form_encode(*link.state));
    }

    // The self-update feed: one document for every platform, its addresses
    // on this studio.
    static Reply feed(const Call& call) {
        std::string origin;
        {
            std::lock_guard lock(call.state().mutex);
            origin = call.state().origin;
        }
        const SiteFeed& feed = call.content().feed;
        // The environment is part of the address, so the staging feed points at files below
        // "/staging" and the production feed at those without it.
        std::string base = fmt::format("{}/media/mirelo-launcher/", call.env);
        json::Object platforms;
        for (const auto& file : feed.files) {
            platforms[file.platform] = json::Object{
                {"url", json::Value(origin + base + "files/" + file.file)},
                {"signature", json::Value(file.signature)},
            };
        }
        return value_reply(json::Object{
            {"version", json::Value(feed.version)},
            {"notes", feed.notes ? json::Value(*feed.notes) : json::Value()},
            {"pub_date", json::Value(feed.pub_date)},
            {"platforms", json::Value(std::move(platforms))},
        });
    }

    // /media/mirelo-launcher/files/{name}
    static Reply feed_file(const Call& call) {
        std::string name(call.segments[0]);
        const auto& files = call.content().feed.files;
        // Only files named in the feed are served, so other files that lie in the media directory
        // stay out of reach.
        bool is_listed =
            std::any_of(files.begin(), files.end(), [&](const FeedFile& file) { return file.file == name; });
        if (!is_listed || !is_plain_file_name(name)) return not_found();
        auto bytes = platform::read_file(call.site.data_ / "media" / name);
        // A file that is listed but cannot be read is a gap in the studio's data, hence 500 and
        // not 404.
        if (!bytes) return error_reply(500, "server", "The update file is missing from the studio's data.");
        return text_reply(200, std::move(*bytes), "application/octet-stream");
    }

    // /art/{name}: the demo games' pictures.
    static Reply art_file(const Call& call) {
        std::string name(call.segments[0]);
        // The name is used as sent, without percent-decoding, and the suffix limits the route to
        // the one type it declares.
        if (!is_plain_file_name(name) || !name.ends_with(".svg")) return not_found();
        auto bytes = platform::read_file(call.site.data_ / "art" / name);
        if (!bytes) return not_found();
        Reply reply = text_reply(200, std::move(*bytes), "image/svg+xml");
        // Each redraw of the page names them again; one fetch a run is enough.
        reply.headers.emplace_back("Cache-Control", "max-age=86400");
        return reply;
    }

    // The web site's pages that the launcher's links open; the local studio
    // keeps each to a few lines.
    static Reply site_page(std::string_view title, const std::string& body) {
        return text_reply(200, page(title, body), "text/html; charset=utf-8");
    }

    // The list's links carry the environment, so a visitor on the staging pages stays there.
    static std::string game_links(const Call& call) {
        std::string list;
        for (const auto& game : call.content().games) {
            list += fmt::format(R"(<li><a style="color:#e2c27a" href="{}/games/{}/">{}</a></li>)", call.env,
                                html_escape(game.id), html_escape(game.name));
        }
        return fmt::format(R"(<ul style="list-style:none;padding:0">{}</ul>)", list);
    }

    static Reply studio_home(const Call& call) {
        return site_page(
            "Studio",
            fmt::format("<h1>Quillane Ostrey Developments</h1><p>Every game of the studio:</p>{}", game_links(call)));
    }

    static Reply account_page(const Call& call) {
        const auto& account = call.content().account;
        return site_page(
            "Your account",
            fmt::format("<h1>Your account</h1><p><strong>{}</strong><br>{}</p>"
                        "<p>The local studio has this one demo account; the launcher signs in to it.</p>",
                        html_escape(account.display_name.value_or(account.email)), html_escape(account.email)));
    }

    static Reply signup_page(const Call& call) {
        return site_page("Make a free account",
                         fmt::format("<h1>Make a free account</h1><p>The local studio has its account made already: "
                                     "<strong>{}</strong>. Choose Sign in in the launcher to use it.</p>",
                                     html_escape(call.content().account.email)));
    }

    static Reply help_page(const Call&) {
        return site_page("Help centre",
                         "<h1>Help centre</h1><p>Answers about the launcher and the studio's games live here. "
                         "The local studio is a stand-in for the real site: its request log shows what the "
                         "launcher asked for.</p>");
    }

    static Reply game_page(const Call& call) {
        const Game* game = find_game(call, call.segments[0]);
        if (game == nullptr) return not_found();
        std::string cover = fmt::format("/art/{}-cover.svg", html_escape(game->id));
        std::string body =
            fmt::format(R"(<img src="{}" alt="" style="width:100%;border-radius:14px"><h1>{}</h1><p>{}</p>)", cover,
                        html_escape(game->name), html_escape(game->tagline));
        // The devlog link appears only for games whose data has a "patchNotes" link; the devlog
        // page itself answers for any known game.
        if (game->links.contains("patchNotes")) {
            body += fmt::format(R"(<p><a style="color:#e2c27a" href="{}/games/{}/notes">The devlog</a></p>)", call.env,
                                html_escape(game->id));
        }
        // The raw name is right here, since page escapes the title; the body above escapes it for
        // itself.
        return site_page(game->name, body);
    }

    static Reply devlog_page(const Call& call) {
        const Game* game = find_game(call, call.segments[0]);
        if (game == nullptr) return not_found();
        std::vector<const SitePost*> posts;
        for (const auto& post : call.content().posts) {
            if (post.kind == "devlog" && post.game == game->id) posts.push_back(&post);
        }
        std::stable_sort(posts.begin(), posts.end(),
                         [](const SitePost* a, const SitePost* b) { return a->publish_at > b->publish_at; });
        std::string list;
        for (const auto* post : posts) {
            list +=
                fmt::format(R"(<li style="margin:14px 0"><strong>{}</strong><br><small>{:%Y-%m-%d}</small>{}</li>)",
                            html_escape(post->title), std::chrono::sys_seconds(std::chrono::seconds(post->publish_at)),
                            post->summary ? "<br>" + html_escape(*post->summary) : "");
        }
        return site_page(
            game->name + " devlog",
            fmt::format(R"(<h1>The {} devlog</h1><ul style="list-style:none;padding:0;text-align:left">{}</ul>)",
                        html_escape(game->name), list));
    }

    // The studio's own controls, for demonstrations: move a channel to another build.
    static Reply publish(const Call& call) {
        const auto& target = call.request.target;
        auto game = query_value(target, "game");
        auto channel = query_value(target, "channel");
        auto build = query_value(target, "build");
        // The three values come from the query even though this is a POST. The new build shows
        // from the next channel request on, with no restart.
        if (!game || !channel || !build || !call.site.publish(*game, *channel, *build)) return not_found();
        return value_reply(json::Object{
            {"game", json::Value(*game)}, {"channel", json::Value(*channel)}, {"build", json::Value(*build)}});
    }

    static constexpr Route api[] = {
        {"GET", "/v1/launcher/catalogue", catalogue},
        {"POST", "/v1/launcher/token", token},
        {"POST", "/v1/auth/signout", sign_out},
        {"GET", "/v1/content/posts", posts},
        {"GET", "/v1/launcher/games/{}/channels/{}", channel},
        {"GET", "/v1/launcher/games/{}/status", status},
        {"GET", "/v1/pvp/{}/leaderboard", leaderboard},
        {"POST", "/v1/pvp/{}/token", game_token},
    };

    // All three rely on refuse_bad_sign_in_link, so they must stay below a mount that has that
    // gate.
    static constexpr Route sign_in[] = {
        {"GET", "/launcher/signin", sign_in_page},
        {"POST", "/launcher/signin/approve", approve_sign_in},
        {"POST", "/launcher/signin/cancel", cancel_sign_in},
    };

    static constexpr Route media[] = {
        {"GET", "/media/mirelo-launcher/latest.json", feed},
        {"GET", "/media/mirelo-launcher/linux/latest.json", feed},
        {"GET", "/media/mirelo-launcher/macos/latest.json", feed},
        {"GET", "/media/mirelo-launcher/files/{}", feed_file},
    };

    static constexpr Route studio[] = {
        {"POST", "/studio/publish", publish},
    };

    static constexpr Route art[] = {
        {"GET", "/art/{}", art_file},
    };

    static constexpr Route pages[] = {
        {"GET", "/", studio_home},
        {"GET", "/account", account_page},
        {"GET", "/account/signup", signup_page},
        {"GET", "/support", help_page},
        {"GET", "/games/{}", game_page},
        {"GET", "/games/{}/", game_page},
        {"GET", "/games/{}/notes", devlog_page},
    };

    // The server picks the longest matching prefix, so "/" takes only what the others leave, and
    // the order of the entries does not matter.
    static constexpr Mount mounts[] = {
        {"/v1/", true, refuse_failing_api, api},
        {"/launcher/signin", true, refuse_bad_sign_in_link, sign_in},
        {"/media/mirelo-launcher/", true, nullptr, media},
        {"/studio/", false, nullptr, studio},
        {"/art/", false, nullptr, art},
        // The site's pages, and everything else, so that it is logged too.
        {"/", true, nullptr, pages},
    };

    // Whether `path` has the pattern's segments, "{}" matching any one;
    // `matched` then holds what each "{}" matched.
    static bool matches(std::string_view pattern, std::string_view path, std::vector<std::string_view>& matched) {
        matched.clear();
        // Walks both strings one segment at a time. Pattern "/games/{}" and path "/games/abc"
        // compare "" with "", then "games" with "games", then collect "abc". "{}" also takes an
        // empty segment, so answers must cope with "".
        for (;;) {
            auto pattern_end = pattern.find('/');
            auto path_end = path.find('/');
            std::string_view expected = pattern.substr(0, pattern_end);
            std::string_view segment = path.substr(0, path_end);
            if (expected == "{}") {
                matched.push_back(segment);
            } else if (expected != segment) {
                return false;
            }
            if (pattern_end == std::string_view::npos || path_end == std::string_view::npos) {
                // Both are npos when the two strings end together. If only one has ended, the
                // other still has segments and the path does not match.
                return pattern_end == path_end;
            }
            pattern.remove_prefix(pattern_end + 1);
            path.remove_prefix(path_end + 1);
        }
    }

    // Gate first, then the first route whose method and pattern fit, and 404 otherwise. It does
    // not pass a request on, so a prefix belongs wholly to its mount.
    static std::optional<Reply> answer(Site& site, const Mount& mount, std::string_view env,
                                       const LoggedRequest& request) {
        if (mount.gate) {
            if (auto refused = mount.gate(site, request)) return refused;
        }
        // Kept in a local string because `below` and the matched segments are views into it, and
        // the answer reads them before this function returns.
        std::string path = request.path();
        // The server matched a prefix that begins with `env`, so this cut is in range:
        // "/staging/v1/content/posts" loses 8 characters and becomes "/v1/content/posts".
        std::string_view below = std::string_view(path).substr(env.size());
        std::vector<std::string_view> segments;
        for (const auto& route : mount.routes) {
            if (request.method == route.method && matches(route.path, below, segments)) {
                return route.answer(Call{site, request, env, segments});
            }
        }
        return not_found();
    }
};

// Registers the mounts on the server, once per environment where they ask for it. The site must
// outlive the server's use of these handlers.
void Site::attach(StudioServer& server) {
    {
        // The origin is set before the first route, so no answer goes out with the default address
        // when the server runs on another port.
        std::lock_guard lock(state_->mutex);
        state_->origin = server.origin();
    }
    for (const auto& mount : Routes::mounts) {
        for (std::string_view env : environment_prefixes) {
            if (!env.empty() && !mount.is_per_environment) continue;
            server.route(fmt::format("{}{}", env, mount.prefix),
                         logged([this, &mount, env](const LoggedRequest& request) {
                             return Routes::answer(*this, mount, env, request);
                         }));
        }
    }
}

}  // namespace mirelo::studio
