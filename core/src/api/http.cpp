// The only file that calls libcurl.
#include "api/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <mutex>
#include <new>
#include <optional>

#include "try.h"

namespace mirelo {

namespace {

// Each kind of libcurl object has its own release function. As unique_ptr deleters these run on
// every early return, and never for a null pointer.
struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Strings that curl_url_get hands out belong to libcurl's allocator, so they go back through
// curl_free and not through delete.
struct CurlStringFree {
    void operator()(char* text) const { curl_free(text); }
};

using Url = std::unique_ptr<CURLU, UrlFree>;
using CurlString = std::unique_ptr<char, CurlStringFree>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

HttpError error_of(HttpError::Kind kind, std::string text) { return HttpError{kind, std::move(text), std::nullopt}; }

Expected<Url, HttpError> parse_url(std::string_view text) {
    Url url(curl_url());
    if (!url) return std::unexpected(error_of(HttpError::Kind::other, "out of memory"));
    // The copy gives libcurl the terminating zero that a string_view lacks. With flags at 0
    // libcurl does not guess a missing scheme, so a bare "host/path" is an error.
    CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0);
    if (code != CURLUE_OK) {
        return std::unexpected(error_of(HttpError::Kind::other, fmt::format("{}: {}", curl_url_strerror(code), text)));
    }
    return url;
}

// A part that is absent and one that cannot be read both come back empty; for a scheme, the
// callers then refuse the address as unsupported.
std::string url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    CurlString owned(text);
    return std::string(owned.get());
}

bool is_loopback_host(std::string_view host) {
    // libcurl returns an IPv6 host with its brackets, hence the form compared here.
    if (host == "localhost" || host == "[::1]") return true;
    // A dotted IPv4 address whose first number is 127, and nothing else:
    // "127.0.0.1.example" is a name, not a loopback address.
    int parts = 0;
    int first = -1;
    while (!host.empty()) {
        int number = 0;
        auto [end, error] = std::from_chars(host.data(), host.data() + host.size(), number);
        // This is where "127.0.0.1.example" fails: after the fourth dot there is no number to
        // read.
        if (error != std::errc{} || end == host.data() || number > 255) return false;
        if (first < 0) first = number;
        ++parts;
        host.remove_prefix(static_cast<std::size_t>(end - host.data()));
        if (host.empty()) break;
        // A size of 1 here means the text ends in a dot, as in "127.0.0.1.", which is refused as
        // well.
        if (host.front() != '.' || host.size() == 1) return false;
        host.remove_prefix(1);
    }
    return parts == 4 && first == 127;
}

HttpError::Kind kind_of(CURLcode code) {
    switch (code) {
        // libcurl gives this code both when connecting takes too long and when the whole transfer
        // does, so the two are not told apart.
        case CURLE_OPERATION_TIMEDOUT: return HttpError::Kind::timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        // A failed TLS handshake or an untrusted certificate is a connection
        // that could not be made, not one that dropped.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT: return HttpError::Kind::connect;
        // A connection that drops midway, such as CURLE_RECV_ERROR, ends up here, as do transfers
        // ended by this file's own callbacks.
        default: return HttpError::Kind::other;
    }
}

// Where the write callback of one transfer puts the reply's body: into the
// reply up to its limit, or through the request's own body callback.
struct ReplyBodyTarget {
    // Filled only when the request has no body callback of its own.
    std::string* body = nullptr;
    std::size_t limit = 0;
    // These four point at functions inside the request, which must outlive the transfer. The
    // pointers can be set while the std::function behind them is empty, so both are tested before
    // a call.
    const std::function<bool(std::string_view)>* on_body = nullptr;
    const std::function<void(std::optional<std::uint64_t>)>* on_length = nullptr;
    const std::function<void(std::uint16_t)>* on_status = nullptr;
    const std::function<bool()>* should_stop = nullptr;
    // Borrowed from Transfer, so that the callback can ask for the status and length while the
    // transfer is still running.
    CURL* easy = nullptr;
    // The two "told" flags keep the status and length steps to the first piece of the body, since
    // libcurl delivers a body in many pieces.
    bool is_status_told = false;
    bool is_length_told = false;
    // These three record why a callback ended the transfer. libcurl itself reports just a generic
    // write or abort error, and transfer_error reads the flags to name the cause.
    bool is_too_large = false;
    bool was_stopped = false;
    bool is_out_of_memory = false;
};

// libcurl gives -1 when the server sent no length, as with a chunked reply. An announced length of
// 0 is a real answer and is returned as 0.
std::optional<std::uint64_t> announced_length(CURL* easy) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK || announced < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(announced);
}

std::size_t take_body(ReplyBodyTarget& sink, char* data, std::size_t length) {
    // With a body callback the reply's own string stays empty and `limit` is not applied; a
    // callback that needs a bound has to keep one itself. It hears the status first, then the
    // length, then the data.
    if (sink.on_body != nullptr && *sink.on_body) {
        if (!sink.is_status_told && sink.on_status != nullptr && *sink.on_status) {
            sink.is_status_told = true;
            long status = 0;
            curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
            (*sink.on_status)(static_cast<std::uint16_t>(status));
        }
        if (!sink.is_length_told && sink.on_length != nullptr && *sink.on_length) {
            sink.is_length_told = true;
            (*sink.on_length)(announced_length(sink.easy));
        }
        if (!(*sink.on_body)(std::string_view(data, length))) {
            sink.was_stopped = true;
            // Returning a count other than `length` tells libcurl that the write failed, and it
            // ends the transfer.
            return 0;
        }
        return length;
    }
    if (!sink.is_length_told) {
        sink.is_length_told = true;
        // A body announced past the limit is refused before any of it is
        // kept; one within it gets its room at once rather than by doubling.
        if (auto announced = announced_length(sink.easy)) {
            if (*announced > sink.limit) {
                sink.is_too_large = true;
                return 0;
            }
            // The cast cannot lose anything, because the length was just found to be within
            // `limit`, itself a size_t.
            sink.body->reserve(static_cast<std::size_t>(*announced));
        }
    }
    // Still needed after the check above, since a reply may come without a length. With a limit of
    // 100 and 90 bytes held, a piece of 10 is kept and one of 11 ends the transfer.
    if (sink.body->size() + length > sink.limit) {
        sink.is_too_large = true;
        return 0;  // libcurl ends the transfer
    }
    sink.body->append(data, length);
    return length;
}

// No exception may pass through libcurl: one ends the transfer instead.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<ReplyBodyTarget*>(user);
    try {
        return take_body(sink, data, size * count);
    } catch (const std::bad_alloc&) {
        sink.is_out_of_memory = true;
    } catch (...) {
        // Whatever a request's callback throws ends up as "the transfer was stopped"; the
        // exception's own text is not kept.
        sink.was_stopped = true;
    }
    return 0;
}

// libcurl calls this during the transfer, also while no data arrives, so a stop takes effect on a
// stalled connection too. A result other than 0 aborts.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& sink = *static_cast<ReplyBodyTarget*>(user);
    try {
        if (sink.should_stop != nullptr && *sink.should_stop && (*sink.should_stop)()) {
            sink.was_stopped = true;
            return 1;  // libcurl ends the transfer
        }
    } catch (...) {
        sink.was_stopped = true;
        return 1;
    }
    return 0;
}

// The global set-up must come before other libcurl use and must not run twice at once; call_once
// makes a second thread wait until the first has finished.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A request's address once checked, and whether it goes to this computer.
struct Target {
    Url url;
    bool is_loopback = false;
};

// Refuses what must not go out, before anything is sent.
Expected<Target, HttpError> check_request(const HttpRequest& request) {
    Target target{TRY(parse_url(request.url))};
    std::string scheme = url_part(target.url.get(), CURLUPART_SCHEME);
    // libcurl's parser also accepts schemes such as ftp, so parsing alone does not settle this.
    if (scheme != "http" && scheme != "https") {
        return std::unexpected(error_of(HttpError::Kind::other, fmt::format("unsupported scheme: {}", scheme)));
    }
    std::string host = url_part(target.url.get(), CURLUPART_HOST);
    target.is_loopback = is_loopback_host(host);
    if (request.bearer_token) {
        // A line break inside the token would end its header and begin another one.
        if (!is_valid_header_value(*request.bearer_token)) {
            return std::unexpected(error_of(HttpError::Kind::other, "the token is not a valid header value"));
        }
        // A request without a token may use plain http to any host; with one, plain http is
        // allowed only to a loopback address.
        if (scheme != "https" && !target.is_loopback) {
            return std::unexpected(error_of(
                HttpError::Kind::insecure,
                fmt::format("refused to send a token over plain http to {}: only https may carry it off this computer",
                            host)));
        }
    }
    return target;
}

// A json_body that is present but empty does not count here: it is still sent as JSON. Methods
// outside these three, such as DELETE, go out without a stated length.
bool has_empty_body(const HttpRequest& request) {
    return !request.json_body && (request.method == "POST" || request.method == "PUT" || request.method == "PATCH");
}

HeaderList build_headers(const HttpRequest& request) {
    HeaderList headers;
    auto add = [&headers](const char* line) {
        curl_slist* list = curl_slist_append(headers.get(), line);
        if (list != nullptr) {
            (void)headers.release();
            // Append returns the same head once the list has one, so without the release before
            // this line, reset would free the very list it was given. When append fails, the old
            // list stays whole and only this line is missing.
            headers.reset(list);
        }
    };
    // A name with nothing after the colon removes a header libcurl would add. Here that is
    // "Expect: 100-continue", which makes larger uploads wait for the server's go-ahead.
    add("Expect:");
    if (request.json_body) add("Content-Type: application/json");
    // libcurl would label an empty body as a form.
    if (has_empty_body(request)) add("Content-Type:");
    return headers;
}

// What one transfer owns while it runs. libcurl keeps pointers into it, so it
// stays where it was made.
struct Transfer {
    // The sink takes the addresses of `reply` and the handle from `easy`, so both must be declared
    // before it: members are initialised in the order they are declared, whatever the order
    // written here.
    explicit Transfer(const HttpRequest& request)
        : sink{&reply.body,        request.body_limit,   &request.on_body, &request.on_length,
               &request.on_status, &request.should_stop, easy.get()} {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    std::unique_ptr<CURL, EasyFree> easy{curl_easy_init()};
    HeaderList headers;
    // Starts as zeros, so an empty first character later means that libcurl wrote no detail.
    std::array<char, CURL_ERROR_SIZE> error_text{};
    HttpReply reply;
    ReplyBodyTarget sink;
};

// What every transfer of one client shares.
struct ClientSettings {
    // Borrows everything from the HttpClient and lives only for the call to configure_transfer.
    CURLSH* share = nullptr;
    const std::string& user_agent;
    const HttpLimits& limits;
};

void configure_transfer(Transfer& transfer, const HttpRequest& request, const Target& target,
                        const ClientSettings& client) {
    // libcurl copies the plain string options but keeps bare pointers to the address handle,
    // request body, header list, error buffer and sink. All of them must therefore live until
    // curl_easy_perform returns, which `send` ensures by holding them in its own scope.
    CURL* handle = transfer.easy.get();
    curl_easy_setopt(handle, CURLOPT_CURLU, target.url.get());
    curl_easy_setopt(handle, CURLOPT_SHARE, client.share);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A proxy cannot reach this computer's loopback, and a token must not
    // travel to it in the clear.
    if (target.is_loopback) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, client.user_agent.c_str());
    // These options are read as long through a variadic call, so the casts are required. The
    // connect limit is the client's and the total limit the request's; the total includes
    // connecting, and a total of 0 means no limit.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.limits.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.error_text.data());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer.sink);
    if (request.should_stop) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &check_stop);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer.sink);
        // The progress function is not called unless this is set to 0, so should_stop depends on
        // it.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (request.bearer_token) {
        // libcurl's own bearer option treats the token as a credential: it is
        // never handed on to another host.
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        curl_easy_setopt(handle, CURLOPT_XOAUTH2_BEARER, request.bearer_token->c_str());
    }
    if (request.json_body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.json_body->data());
        // With the size stated, libcurl does not look for a terminating zero. The body is sent
        // from the request's own string without a copy.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body->size()));
    } else if (has_empty_body(request)) {
        // A POST without a body still says its length is 0; without it a
        // server may wait for the body until the connection closes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    // Setting a body turns the request into a POST, so a GET with JSON needs its name put back
    // here. A plain GET is already libcurl's default.
    if (request.method != "GET" || request.json_body) {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Stores the pointer as it is now, so the headers must be built before this function is
    // called.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, transfer.headers.get());
}

HttpError transfer_error(CURLcode code, const Transfer& transfer, std::size_t body_limit) {
    // The flags come first because libcurl's code only says that a callback ended the transfer,
    // not why.
    if (transfer.sink.is_too_large) {
        return error_of(HttpError::Kind::other, fmt::format("the reply is larger than {} bytes", body_limit));
    }
    if (transfer.sink.is_out_of_memory) return error_of(HttpError::Kind::other, "out of memory");
    if (transfer.sink.was_stopped) return error_of(HttpError::Kind::other, "the transfer was stopped");
    // The buffer's text is specific to this failure, such as the host and port; the general text
    // for the code serves when it is empty.
    const char* text = transfer.error_text[0] != '\0' ? transfer.error_text.data() : curl_easy_strerror(code);
    return error_of(kind_of(code), text);
}

// A failure before the status is the request's error; one after it belongs
// to the reply's body.
Expected<HttpReply, HttpError> sort_outcome(CURLcode code, Transfer& transfer, std::size_t body_limit) {
    // Stays 0 when no status line arrived. A refused connection therefore returns an error, while
    // a timeout halfway through a 200 reply returns status 200 with body_error set and the part of
    // the body received so far.
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        HttpError error = transfer_error(code, transfer, body_limit);
        if (status == 0) return std::unexpected(std::move(error));
        transfer.reply.body_error = std::move(error);
    }
    // A refusal such as 404 or 500 is no error at this level; callers judge the status themselves.
    transfer.reply.status = static_cast<std::uint16_t>(status);
    return std::move(transfer.reply);
}

}  // namespace

// The open connections, looked-up names and TLS sessions that all transfers of one client reuse,
// possibly from several threads at once.
struct HttpClient::Shared {
    CURLSH* handle = nullptr;
    // One mutex for each kind of shared data, indexed by curl_lock_data, so that a thread looking
    // up a name does not hold up one taking a connection.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // libcurl unlocks through a separate call, so no scoped guard can be used. Its hint about
    // shared or exclusive access is ignored and each lock is exclusive.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }

    // This body runs before the members are destroyed, so the mutexes still exist if the clean-up
    // calls the lock functions.
    ~Shared() {
        if (handle != nullptr) curl_share_cleanup(handle);
    }
};

// Applies the same scheme and loopback rules as check_request, for callers that need to judge an
// address without sending anything.
Expected<UrlOrigin, HttpError> read_url_origin(std::string_view text) {
    Url url = TRY(parse_url(text));
    UrlOrigin origin{url_part(url.get(), CURLUPART_SCHEME), url_part(url.get(), CURLUPART_HOST)};
    if (origin.scheme != "http" && origin.scheme != "https") {
        return std::unexpected(error_of(HttpError::Kind::other, fmt::format("unsupported scheme: {}", origin.scheme)));
    }
    origin.is_loopback = is_loopback_host(origin.host);
    return origin;
}

// Refuses control characters except tab, and so CR and LF, which would split a header. Bytes above
// 127 and an empty value pass.
bool is_valid_header_value(std::string_view value) {
    for (unsigned char byte : value) {
        if ((byte < 32 && byte != '\t') || byte == 127) return false;
    }
    return true;
}

Expected<std::shared_ptr<HttpClient>, HttpError> HttpClient::build(std::string user_agent, HttpLimits limits) {
    if (!is_valid_header_value(user_agent)) {
        return std::unexpected(error_of(HttpError::Kind::other, "the user-agent is not a valid header value"));
    }
    initialise_curl_once();
    auto shared = std::make_unique<Shared>();
    shared->handle = curl_share_init();
    if (shared->handle == nullptr) return std::unexpected(error_of(HttpError::Kind::other, "curl_share_init"));
    // The address given as user data stays valid after `shared` is moved into the client, since
    // moving a unique_ptr does not move what it owns. If any step fails, ~Shared releases the
    // handle.
    bool ok = curl_share_setopt(shared->handle, CURLSHOPT_LOCKFUNC, &Shared::lock) == CURLSHE_OK &&
              curl_share_setopt(shared->handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock) == CURLSHE_OK &&
              curl_share_setopt(shared->handle, CURLSHOPT_USERDATA, shared.get()) == CURLSHE_OK &&
              curl_share_setopt(shared->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
              curl_share_setopt(shared->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
              curl_share_setopt(shared->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) return std::unexpected(error_of(HttpError::Kind::other, "curl_share_setopt"));
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(user_agent), limits, std::move(shared)));
}

HttpClient::HttpClient(std::string user_agent, HttpLimits limits, std::unique_ptr<Shared> shared)
    : user_agent_(std::move(user_agent)), limits_(limits), shared_(std::move(shared)) {}

// Defined here because Shared is complete only in this file, and unique_ptr needs the complete
// type to delete it.
HttpClient::~HttpClient() = default;

// Everything belonging to one request lives on this call's stack, so concurrent calls on one
// client meet only in the locked share handle.
Expected<HttpReply, HttpError> HttpClient::send(const HttpRequest& request) const {
    Target target = TRY(check_request(request));
    Transfer transfer(request);
    // The sink already holds this null handle, which does no harm because no transfer is started
    // with it.
    if (!transfer.easy) return std::unexpected(error_of(HttpError::Kind::other, "curl_easy_init"));
    transfer.headers = build_headers(request);
    configure_transfer(transfer, request, target, ClientSettings{shared_->handle, user_agent_, limits_});
    // Blocks until the transfer ends; the body, status, length and stop callbacks run on this
    // thread in the meantime.
    CURLcode code = curl_easy_perform(transfer.easy.get());
    return sort_outcome(code, transfer, request.body_limit);
}

// The phrase comes from this table and not from the server's status line. The views point at
// literals, so they stay valid for good.
std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

}  // namespace mirelo
