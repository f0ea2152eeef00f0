/*
 * Serves files from a folder over HTTP to requests that carry an accepted bearer token, and can
 * spoil chosen answers on purpose to exercise a downloader. A request passes the prefix, key,
 * fault and token checks before the file is read, and then any remaining fault alters the reply.
 * Tokens, queued faults, latency and counts sit in one shared state behind one mutex, so they can
 * be changed while requests run. The route and unsent replies hold that state too, so it can
 * outlive the storage object.
 */
#include "studio/storage.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

namespace mirelo::studio {

namespace {

// Only plain relative keys below the storage's three folders, so no request
// reaches a file outside it.
bool is_storage_key(std::string_view key) {
    if (key.empty() || key.front() == '/' || key.find_first_of("%\\") != std::string_view::npos) return false;
    if (!key.starts_with("chunks/") && !key.starts_with("patches/") && !key.starts_with("manifests/")) return false;
    std::size_t start = 0;
    // The `<=` lets a trailing slash yield one last empty part, which is refused: "chunks/" has
    // size 7, so the second pass starts at 7 and sees "". For "chunks/ab" the parts are "chunks"
    // and "ab", then start is 10 and the loop ends.
    while (start <= key.size()) {
        std::size_t end = std::min(key.find('/', start), key.size());
        std::string_view part = key.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// An empty file gives an empty string, while a missing one, a folder or one that can't be opened
// gives nullopt. The error code overload keeps a failed lookup from throwing.
std::optional<std::string> read_object(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

Reply object_reply(std::string body, std::string_view key) {
    Reply reply;
    reply.body = std::move(body);
    reply.content_type = key.starts_with("manifests/") ? "application/json" : "application/octet-stream";
    return reply;
}

}  // namespace

struct DownloadStorage::State {
    std::filesystem::path folder;
    std::string prefix;

    mutable std::mutex mutex;
    std::set<std::string, std::less<>> tokens;
    std::map<std::string, std::deque<Fault>, std::less<>> faults;  // "" for any object
    std::chrono::milliseconds latency{0};
    std::map<std::string, TransferCount, std::less<>> counts;
    int in_flight = 0;
    int peak_in_flight = 0;

    // The caller must hold the mutex. Faults queued for the key itself go first, then those under
    // "", and one request uses up at most one.
    std::optional<Fault> take_fault(const std::string& key) {
        for (const std::string& which : {key, std::string()}) {
            auto queue = faults.find(which);
            if (queue == faults.end() || queue->second.empty()) continue;
            Fault fault = queue->second.front();
            queue->second.pop_front();
            return fault;
        }
        return std::nullopt;
    }

    static std::optional<Reply> answer(const std::shared_ptr<State>& state, const LoggedRequest& request);

    // Counts the request in flight until the reply has been sent.
    std::shared_ptr<const void> enter(const std::shared_ptr<State>& self) {
        ++in_flight;
        peak_in_flight = std::max(peak_in_flight, in_flight);
        // The pointer is null, but a shared_ptr still runs its deleter when the last copy goes.
        // That deleter locks the mutex, which `enter`'s caller already holds, so the last copy
        // must not be dropped under the lock; in `answer` the copy placed in the reply outlives
        // the local one.
        return std::shared_ptr<const void>(nullptr, [self](const void*) {
            std::lock_guard lock(self->mutex);
            --self->in_flight;
        });
    }
};

DownloadStorage::DownloadStorage(std::filesystem::path folder, std::string token) : state_(std::make_shared<State>()) {
    state_->folder = std::move(folder);
    state_->tokens.insert(std::move(token));
}

DownloadStorage::~DownloadStorage() = default;

void DownloadStorage::attach(StudioServer& server, std::string prefix) {
    while (prefix.ends_with('/')) prefix.pop_back();
    {
        std::lock_guard lock(state_->mutex);
        state_->prefix = prefix;
    }
    // The handler captures the shared state rather than `this`, so requests arriving after the
    // storage object is destroyed still find valid data.
    server.route(prefix + "/",
                 [state = state_](const LoggedRequest& request) { return State::answer(state, request); });
}

std::string DownloadStorage::url(const StudioServer& server) const {
    std::lock_guard lock(state_->mutex);
    return server.origin() + state_->prefix;
}

void DownloadStorage::accept_token(std::string token) {
    std::lock_guard lock(state_->mutex);
    state_->tokens.insert(std::move(token));
}

void DownloadStorage::revoke_token(std::string_view token) {
    std::lock_guard lock(state_->mutex);
    if (auto found = state_->tokens.find(token); found != state_->tokens.end()) state_->tokens.erase(found);
}

void DownloadStorage::replace_token(std::string token) {
    std::lock_guard lock(state_->mutex);
    state_->tokens.clear();
    state_->tokens.insert(std::move(token));
}

void DownloadStorage::add_fault(std::string key, Fault fault, int count) {
    std::lock_guard lock(state_->mutex);
    auto& queue = state_->faults[std::move(key)];
    // Queues one copy per request to be hit, behind those already waiting; a count of zero or less
    // adds none.
    for (int i = 0; i < count; ++i) queue.push_back(fault);
}

void DownloadStorage::clear_faults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

void DownloadStorage::set_latency(std::chrono::milliseconds latency) {
    std::lock_guard lock(state_->mutex);
    state_->latency = latency;
}

TransferCount DownloadStorage::count(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->counts.find(key);
    return found == state_->counts.end() ? TransferCount{} : found->second;
}

TransferCount DownloadStorage::total() const {
    std::lock_guard lock(state_->mutex);
    TransferCount sum;
    for (const auto& [key, count] : state_->counts) {
        sum.requests += count.requests;
        sum.bytes += count.bytes;
    }
    return sum;
}

int DownloadStorage::in_flight() const {
    std::lock_guard lock(state_->mutex);
    return state_->in_flight;
}

int DownloadStorage::peak_in_flight() const {
    std::lock_guard lock(state_->mutex);
    return state_->peak_in_flight;
}

void DownloadStorage::reset_counts() {
    std::lock_guard lock(state_->mutex);
    state_->counts.clear();
    // Requests still running stay counted, so the new peak starts from them: with 3 in flight it
    // becomes 3, not 0.
    state_->peak_in_flight = state_->in_flight;
}

std::optional<Reply> DownloadStorage::answer(const LoggedRequest& request) { return State::answer(state_, request); }

std::optional<Reply> DownloadStorage::State::answer(const std::shared_ptr<State>& state_,
                                                    const LoggedRequest& request) {
    std::string path = request.path();
    std::unique_lock lock(state_->mutex);
    std::string start = state_->prefix + "/";
    if (!path.starts_with(start)) return std::nullopt;
    // With the prefix "/storage/a", the path "/storage/a/chunks/x" leaves the key "chunks/x". A
    // refused key is answered before it is counted or takes a fault.
    std::string key = path.substr(start.size());
    if (!is_storage_key(key)) return error_reply(404, "not_found", "Nothing here.");

    ++state_->counts[key].requests;
    auto until_sent = state_->enter(state_);
    // Looked up again under the lock: the counts may have been reset while
    // the object was read.
    auto finish = [&](Reply reply, std::uint64_t bytes) {
        state_->counts[key].bytes += bytes;
        reply.delay = state_->latency;
        reply.until_sent = until_sent;
        return reply;
    };

    // Taken before the token check, so a request with a bad token uses up a fault too, and the two
    // kinds answered here don't depend on the token.
    std::optional<Fault> fault = state_->take_fault(key);
    if (fault && fault->kind == Fault::Kind::expired) {
        return finish(error_reply(403, "download_expired", "The download link has expired."), 0);
    }
    if (fault && fault->kind == Fault::Kind::server) {
        return finish(error_reply(fault->status, "unavailable", "Storage is unavailable."), 0);
    }
    auto bearer = request.bearer();
    bool is_accepted = bearer && state_->tokens.contains(*bearer);
    if (!is_accepted) return finish(error_reply(403, "forbidden", "The download link has expired."), 0);

    std::filesystem::path file = state_->folder / key;
    // The file is read without the lock so that a slow read doesn't hold up other requests. It
    // must be taken again before `finish`, which touches the shared counts and latency.
    lock.unlock();
    auto bytes = read_object(file);
    lock.lock();
    if (!bytes) return finish(error_reply(404, "not_found", "Nothing here."), 0);

    Reply reply = object_reply(std::move(*bytes), key);
    std::uint64_t sent = reply.body.size();
    if (fault) {
        switch (fault->kind) {
            case Fault::Kind::stall: reply.body_delay = fault->stall; break;
            case Fault::Kind::truncated:
                reply.body.resize(reply.body.size() / 2);
                sent = reply.body.size();
                break;
            case Fault::Kind::corrupted:
                // XOR with a nonzero value always changes the byte, and the size stays the same,
                // so the length alone won't reveal it. An empty body has no byte to change.
                if (!reply.body.empty()) reply.body[reply.body.size() / 2] ^= 0x5a;
                break;
            case Fault::Kind::dropped:
                reply.drop = true;
                // The body stays whole here and only the count is halved: 10 bytes count as 5.
                sent = reply.body.size() / 2;
                break;
            case Fault::Kind::expired:
            case Fault::Kind::server: break;
        }
    }
    return finish(std::move(reply), sent);
}

}  // namespace mirelo::studio
