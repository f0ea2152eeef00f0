// The install engine end to end, each figure beside the command or the run it
// compares with, measured in the same run on the same data:
//
//   engine_bench [--size GIB] [--quick] [--runs N]
//
// This process generates the builds, publishes them and serves the storage
// from the studio double on loopback; every install, update and verify runs
// in a fresh child (this program started again in its --install mode), so
// that the child's peak memory and CPU time are the engine's alone and the
// server's are this process's. Measuring them needs wait4 and /proc, which
// the launcher's platform layer has no reason to offer, so this program calls
// them itself.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/client.h"
#include "child_process.h"
#include "install/engine.h"
#include "install/source.h"
#include "json/record.h"
#include "records/manifest.h"
#include "studio/publisher.h"
#include "studio/server.h"
#include "studio/signing.h"
#include "studio/storage.h"
#include "studio/testdata.h"

namespace {

using namespace mirelo;
namespace fs = std::filesystem;

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t gib = 1024 * mib;
constexpr const char* download_token = "dl-token";

// ---- The work folder, removed however the program ends ----

// Set only by the measuring process: a child that fails must not remove the
// folder its parent is still using.
fs::path work_path;
// The child running now, ended before the folder goes: it would write on
// into it, and make its folders again.
volatile pid_t running_child = 0;

void remove_work_folder() {
    if (running_child > 0) {
        ::kill(running_child, SIGKILL);
        ::waitpid(running_child, nullptr, 0);
        running_child = 0;
    }
    if (work_path.empty()) return;
    std::error_code ignored;
    fs::remove_all(work_path, ignored);
    work_path.clear();
}

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "engine_bench: %s\n", text.c_str());
    remove_work_folder();
    std::exit(1);
}

// Ctrl-C during a run of minutes must not leave gigabytes behind. Removing a
// tree is not async-signal-safe, but the program ends right after it.
extern "C" void on_signal(int signal_number) {
    remove_work_folder();
    _exit(128 + signal_number);
}

const fs::path& work_folder() {
    if (work_path.empty()) {
        std::random_device random;
        work_path = fs::temp_directory_path() / fmt::format("mirelo-engine-bench-{}{}", random(), random());
        fs::create_directories(work_path);
    }
    return work_path;
}

// ---- The child: one install_build call ----

double cpu_seconds(const rusage& usage) {
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// --install FOLDER MANIFEST ORIGIN STORAGE_URL REPORT install|verify
int child_install(const std::vector<std::string>& arguments) {
    if (arguments.size() != 6) fail("--install needs six arguments");
    auto manifest = json::read_document<Manifest>(read_whole(arguments[1]));
    if (!manifest) fail("cannot read the manifest: " + manifest.error().text());
    auto client = make_api_client(Environment::production, "sign-in", arguments[2], HttpLimits{});
    if (!client) fail("cannot make the client");
    auto source = std::make_shared<ChannelSource>(std::move(*client), "alpha", "release", arguments[3], download_token);
    auto control = std::make_shared<InstallControl>();
    // When each phase sent its first report; the reports come one at a time.
    constexpr std::size_t phase_count = static_cast<std::size_t>(InstallPhase::finishing) + 1;
    std::array<std::optional<std::chrono::steady_clock::time_point>, phase_count> phase_start;
    ProgressCallback progress = [&phase_start](InstallProgress report) {
        auto& start = phase_start.at(static_cast<std::size_t>(report.phase));
        if (!start) start = std::chrono::steady_clock::now();
    };

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto outcome = install_build(arguments[0], source, progress, *manifest, control, arguments[5] == "verify");
    auto end = std::chrono::steady_clock::now();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (!outcome) fail(outcome.error().display());
    // Each phase lasts until the next one that sent a report, the last until the call's end.
    std::array<double, phase_count> phase_seconds{};
    for (std::size_t phase = 0; phase < phase_count; ++phase) {
        if (!phase_start[phase]) continue;
        auto until = end;
        for (std::size_t later = phase + 1; later < phase_count; ++later) {
            if (phase_start[later]) {
                until = *phase_start[later];
                break;
            }
        }
        phase_seconds[phase] = std::chrono::duration<double>(until - *phase_start[phase]).count();
    }

    std::ofstream report(arguments[4], std::ios::trunc);
    report << fmt::format("{} {} {} {} {} {}\n", outcome->seconds, cpu_seconds(after) - cpu_seconds(before),
                          bench::proc_bytes(getpid(), "status", "VmHWM:"), outcome->changed_files,
                          outcome->downloaded_bytes, outcome->reused_bytes);
    for (double seconds : phase_seconds) report << seconds << ' ';
    report << '\n';
    if (!report) fail("cannot write the report");
    return 0;
}

// ---- Running and measuring a child ----

fs::path self_path;
int runs = 1;

struct Measured {
    double seconds = 0;
    double cpu_seconds = 0;  // the child's user and system time, from wait4
    // Sampled every 5 ms when asked: the child's own memory and the pages of
    // files it maps, which belong to the page cache.
    std::uint64_t peak_anonymous = 0;
    std::uint64_t peak_file = 0;
};

// Runs `arguments` with its output thrown away.
Measured run(const std::vector<std::string>& arguments, bool sample_memory = false) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = bench::spawn_quiet(arguments);
    if (pid == 0) fail(fmt::format("cannot start {}", arguments[0]));
    running_child = pid;
    int status = 0;
    rusage usage{};
    Measured measured;
    while (true) {
        pid_t done = wait4(pid, &status, sample_memory ? WNOHANG : 0, &usage);
        if (done == pid) break;
        if (done < 0) {
            running_child = 0;
            fail("wait4 failed");
        }
        measured.peak_anonymous = std::max(measured.peak_anonymous, bench::proc_bytes(pid, "status", "RssAnon:"));
        measured.peak_file = std::max(measured.peak_file, bench::proc_bytes(pid, "status", "RssFile:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    running_child = 0;
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.cpu_seconds = cpu_seconds(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(fmt::format("{} failed", arguments[0]));
    return measured;
}

// The median time of `runs` runs.
Measured median(const std::vector<std::string>& arguments) {
    std::vector<Measured> all;
    for (int index = 0; index < runs; ++index) all.push_back(run(arguments));
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return all[all.size() / 2];
}

// ---- Builds: generated files, published, served ----

// Text-like bytes: words of a fixed vocabulary in lines, which zstd at level
// 3 takes to about a third, as game scripts, configuration and many asset
// formats go.
class TextStream {
public:
    explicit TextStream(std::uint64_t seed) : random_(seed) {
        studio::XorshiftStream letters(seed ^ 0x5bd1e995);
        for (int index = 0; index < 2048; ++index) {
            char bytes[16];
            letters.fill(bytes);
            std::string word;
            std::size_t length = 2 + static_cast<unsigned char>(bytes[0]) % 9;
            for (std::size_t at = 1; at <= length; ++at) word += static_cast<char>('a' + (bytes[at] & 0x7f) % 26);
            words_.push_back(std::move(word));
        }
    }

    void fill(std::span<char> out) {
        std::size_t at = 0;
        while (at < out.size()) {
            if (pending_.empty()) refill();
            std::size_t take = std::min(pending_.size() - offset_, out.size() - at);
            std::memcpy(out.data() + at, pending_.data() + offset_, take);
            at += take;
            offset_ += take;
            if (offset_ == pending_.size()) pending_.clear();
        }
    }

private:
    void refill() {
        offset_ = 0;
        std::uint64_t draws[64];
        random_.fill(std::span(reinterpret_cast<char*>(draws), sizeof draws));
        for (std::size_t index = 0; index < 64; ++index) {
            // Skewed towards the first words, as real text is.
            auto draw = draws[index];
            std::size_t word = (draw & 0x7ff) & ((draw >> 11) & 1 ? 0x7ff : 0x7f);
            pending_ += words_[word];
            pending_ += (draw >> 12) % 11 == 0 ? '\n' : ' ';
            if ((draw >> 20) % 29 == 0) pending_ += fmt::format("{} ", (draw >> 24) % 100000);
        }
    }

    studio::XorshiftStream random_;
    std::vector<std::string> words_;
    std::string pending_;
    std::size_t offset_ = 0;
};

enum class Kind { random, text, mixed };

struct GeneratedFile {
    std::string path;
    std::uint64_t size = 0;
    Kind kind = Kind::random;
    std::uint64_t seed = 0;
};

// Streams the file in 8 MiB blocks, so that gigabytes need no memory.
void write_generated(const fs::path& folder, const GeneratedFile& file) {
    auto path = folder / file.path;
    fs::create_directories(path.parent_path());
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) fail("cannot write " + path.string());
    studio::XorshiftStream random(file.seed);
    TextStream text(file.seed);
    std::vector<char> block(8 * mib);
    std::uint64_t left = file.size;
    std::uint64_t written = 0;
    while (left > 0) {
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        std::span<char> part(block.data(), count);
        // Mixed files change kind every MiB, as packed archives do.
        for (std::size_t at = 0; at < count;) {
            std::size_t step = std::min<std::size_t>(count - at, mib - (written + at) % mib);
            bool is_text = file.kind == Kind::text || (file.kind == Kind::mixed && (written + at) / mib % 3 != 0);
            if (is_text) {
                text.fill(part.subspan(at, step));
            } else {
                random.fill(part.subspan(at, step));
            }
            at += step;
        }
        if (std::fwrite(block.data(), 1, count, out.get()) != count) fail("cannot write " + path.string());
        left -= count;
        written += count;
    }
}

// About `total` bytes: a large random file (video), a large text file, four
// mixed archives, and the rest as thousands of small files from 512 bytes to
// 2 MiB, half text, half random.
std::vector<GeneratedFile> game_layout(std::uint64_t total) {
    std::vector<GeneratedFile> files;
    files.push_back({"video/intro.bik", total / 5, Kind::random, 1});
    files.push_back({"data/world.pak", total / 5, Kind::text, 2});
    for (int index = 0; index < 4; ++index) {
        files.push_back({fmt::format("data/assets{}.pak", index), total / 20, Kind::mixed, 10u + index});
    }
    std::uint64_t left = total - total / 5 * 2 - total / 20 * 4;
    studio::XorshiftStream random(77);
    for (std::uint64_t index = 0; left > 0; ++index) {
        std::uint64_t draw[1];
        random.fill(std::span(reinterpret_cast<char*>(draw), sizeof draw));
        // Log-uniform between 2^9 and 2^21 bytes.
        double exponent = 9.0 + static_cast<double>(draw[0] % 12000) / 1000.0;
        std::uint64_t size = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(std::exp2(exponent)));
        bool is_text = (draw[0] >> 32) & 1;
        files.push_back({fmt::format("assets/{:03}/{:05}.{}", index / 100, index, is_text ? "txt" : "bin"), size,
                         is_text ? Kind::text : Kind::random, 1000 + index});
        left -= size;
    }
    return files;
}

std::uint64_t total_size(const std::vector<GeneratedFile>& files) {
    std::uint64_t total = 0;
    for (const auto& file : files) total += file.size;
    return total;
}

// The studio double's storage on loopback, with the publisher that fills it.
class Studio {
public:
    explicit Studio(fs::path storage) : storage_folder_(std::move(storage)), storage_(storage_folder_, download_token) {
        storage_.attach(server_, "/storage/alpha");
        server_.serve_channel("alpha", "release",
                              R"({"channel": "release", "build": "1", "manifest": ")" + storage_.url(server_) +
                                  R"(/manifests/1.json", "manifestSha256": "00", "totalBytes": 1,)"
                                  R"( "dlToken": "dl-token", "dlTokenExpires": 1})");
    }

    // Publishes the build in `source` and writes its manifest where the
    // child reads it.
    fs::path publish(const fs::path& source, const std::string& build, std::vector<studio::EarlierBuild> earlier) {
        studio::PublishRequest request{
            .source = source,
            .storage = storage_folder_,
            .storage_url = storage_.url(server_),
            .format_prefix = "alpha",
            .build = build,
            .commit = "c" + build,
            .flavour = "release",
            .created = 1,
            .channel = "release",
            .notes = std::nullopt,
            .min_launcher = std::nullopt,
            .earlier = std::move(earlier),
            // The launcher's publisher defaults to 19; 3 keeps publishing
            // gigabytes to seconds, and decoding costs about the same.
            .chunk_level = 3,
            .patch_level = 3,
        };
        auto published = studio::publish_build(request, key_);
        if (!published) fail("publishing failed: " + published.error().display());
        auto path = storage_folder_.parent_path() / fmt::format("manifest-{}.json", build);
        std::ofstream out(path, std::ios::trunc);
        out << json::write_document(published->manifest, json::Style::compact);
        if (!out) fail("cannot write " + path.string());
        manifests_[build] = published->manifest;
        return path;
    }

    const Manifest& manifest(const std::string& build) { return manifests_.at(build); }
    studio::DownloadStorage& storage() { return storage_; }
    const fs::path& storage_folder() const { return storage_folder_; }

    struct Install {
        Measured process;
        double seconds = 0;      // install_build's own figure
        double cpu_seconds = 0;  // getrusage of the child around the call
        // The child's VmHWM, read by itself after the call. Not wait4's
        // ru_maxrss: that keeps the high-water mark of the memory the child
        // shared with this process until its exec, this process's own.
        std::uint64_t vm_hwm = 0;
        std::uint64_t changed_files = 0;
        std::uint64_t downloaded_bytes = 0;
        std::uint64_t reused_bytes = 0;
        // Wall time of checking, indexing, patching, downloading, assembling, finishing.
        std::array<double, 6> phase_seconds{};
        double server_cpu_seconds = 0;  // this process's, while the child ran
        studio::TransferCount transfer;
    };

    Install install(const fs::path& folder, const fs::path& manifest, bool verify) {
        auto report = work_folder() / "report.txt";
        storage_.reset_counts();
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        Install result;
        result.process = run({self_path.string(), "--install", folder.string(), manifest.string(), server_.origin(),
                              storage_.url(server_), report.string(), verify ? "verify" : "install"},
                             true);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        result.server_cpu_seconds = cpu_seconds(after) - cpu_seconds(before);
        result.transfer = storage_.total();
        std::istringstream in(read_whole(report));
        in >> result.seconds >> result.cpu_seconds >> result.vm_hwm >> result.changed_files >>
            result.downloaded_bytes >> result.reused_bytes;
        for (double& seconds : result.phase_seconds) in >> seconds;
        if (!in) fail("cannot read the child's report");
        return result;
    }

private:
    fs::path storage_folder_;
    studio::StudioServer server_;
    studio::DownloadStorage storage_;
    studio::SigningKey key_ = studio::SigningKey::from_seed(studio::test_release_seed());
    std::map<std::string, Manifest> manifests_;
};

// ---- Printing ----

std::string mebibytes(std::uint64_t bytes) { return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / mib); }
double megabytes_per_second(std::uint64_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e6; }
double gigabytes_per_second(std::uint64_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e9; }

void print_install(const char* what, const Studio::Install& install) {
    std::printf(
        "  %-32s child CPU %7.3f s  peak resident %10s  (sampled: own %s, mapped files %s)"
        "  server CPU %.3f s\n",
        what, install.cpu_seconds, mebibytes(install.vm_hwm).c_str(), mebibytes(install.process.peak_anonymous).c_str(),
        mebibytes(install.process.peak_file).c_str(), install.server_cpu_seconds);
}

// Every file of the build, in manifest order, below `folder`.
std::vector<std::string> build_paths(const fs::path& folder, const Manifest& manifest) {
    std::vector<std::string> paths;
    for (const auto& file : manifest.files) paths.push_back((folder / file.path).string());
    return paths;
}

// ---- 1 and 3: fresh install against zstd -d, verify against the hashers ----

void bench_fresh_and_verify(std::uint64_t size) {
    auto source = work_folder() / "source";
    auto layout = game_layout(size);
    std::printf("fresh install: %zu files, %s (%.2f GiB), %u hardware threads\n", layout.size(),
                mebibytes(total_size(layout)).c_str(), static_cast<double>(total_size(layout)) / gib,
                std::thread::hardware_concurrency());
    auto generated_at = std::chrono::steady_clock::now();
    for (const auto& file : layout) write_generated(source, file);
    std::printf("  generated in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - generated_at).count());

    Studio studio(work_folder() / "storage");
    auto published_at = std::chrono::steady_clock::now();
    auto manifest_path = studio.publish(source, "1", {});
    std::printf("  published in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - published_at).count());
    // The same build as a casync archive, for its extract beside the install.
    auto casync_store = work_folder() / "casync.castr";
    auto casync_index = work_folder() / "build.caidx";
    bool has_casync = bench::has_program("casync");
    if (has_casync) {
        (void)run({"casync", "--compression=zstd", "--store=" + casync_store.string(), "make", casync_index.string(),
                   source.string()});
    }
    // The source is not needed again; the disk is.
    fs::remove_all(source);

    const Manifest& manifest = studio.manifest("1");
    std::uint64_t build_bytes = 0;
    std::uint64_t chunk_count = 0;
    std::uint64_t decoded_bytes = 0;
    std::set<std::string> keys;
    for (const auto& file : manifest.files) {
        build_bytes += file.size;
        for (const auto& [key, chunk_size] : file.chunks) {
            ++chunk_count;
            if (keys.insert(key).second) decoded_bytes += chunk_size;
        }
    }

    // The peer: the same chunks decoded by one zstd process, as one stream of
    // concatenated frames, from the page cache.
    auto all_chunks = work_folder() / "all-chunks.zst";
    std::uint64_t compressed_bytes = 0;
    {
        std::ofstream out(all_chunks, std::ios::binary | std::ios::trunc);
        for (const auto& key : keys) {
            auto bytes = read_whole(studio.storage_folder() / studio::chunk_remote_key(key));
            compressed_bytes += bytes.size();
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        if (!out) fail("cannot write " + all_chunks.string());
    }
    std::printf("  %llu chunks (%zu distinct), %s decoded, %s stored (ratio %.2f)\n",
                static_cast<unsigned long long>(chunk_count), keys.size(), mebibytes(decoded_bytes).c_str(),
                mebibytes(compressed_bytes).c_str(), static_cast<double>(decoded_bytes) / compressed_bytes);
    (void)run({"cat", all_chunks.string()});
    auto zstd = median({"zstd", "-q", "-d", "-c", all_chunks.string()});
    // The same decode into a file on this disk, flushed there, as the install
    // flushes what it writes.
    auto decoded = work_folder() / "all-chunks";
    auto zstd_synced = median(
        {"sh", "-c", "zstd -q -d -f -o \"$1\" \"$2\" && sync \"$1\"", "sh", decoded.string(), all_chunks.string()});
    fs::remove(decoded);
    fs::remove(all_chunks);
    Measured casync;
    if (has_casync) {
        auto extracted = work_folder() / "casync-extract";
        std::vector<Measured> all;
        for (int index = 0; index < runs; ++index) {
            fs::remove_all(extracted);
            all.push_back(run(
                {"casync", "--store=" + casync_store.string(), "extract", casync_index.string(), extracted.string()}));
        }
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
        casync = all[all.size() / 2];
        fs::remove_all(extracted);
        fs::remove_all(casync_store);
        fs::remove(casync_index);
    }

    auto game = work_folder() / "game";
    auto fresh = studio.install(game, manifest_path, false);
    if (fresh.changed_files != manifest.files.size()) fail("the fresh install did not build every file");

    std::printf("  %-40s %8.3f s  %8.0f MB/s\n", "install_build, fresh", fresh.seconds,
                megabytes_per_second(build_bytes, fresh.seconds));
    std::printf("  %-40s %8.3f s  %8.0f MB/s\n", "zstd -d -c (one core), same chunks", zstd.seconds,
                megabytes_per_second(decoded_bytes, zstd.seconds));
    std::printf("  install / zstd -d rate: %.2fx (target 2x)\n",
                megabytes_per_second(build_bytes, fresh.seconds) / megabytes_per_second(decoded_bytes, zstd.seconds));
    std::printf("  %-40s %8.3f s  %8.0f MB/s\n", "zstd -d -o FILE && sync FILE", zstd_synced.seconds,
                megabytes_per_second(decoded_bytes, zstd_synced.seconds));
    std::printf(
        "  install / (zstd -d -o && sync) rate: %.2fx\n",
        megabytes_per_second(build_bytes, fresh.seconds) / megabytes_per_second(decoded_bytes, zstd_synced.seconds));
    if (has_casync) {
        std::printf("  %-40s %8.3f s  %8.0f MB/s\n", "casync extract, same build", casync.seconds,
                    megabytes_per_second(build_bytes, casync.seconds));
        std::printf("  install / casync extract rate: %.2fx\n", casync.seconds / fresh.seconds);
    } else {
        std::printf("  casync extract: no casync here (scripts/bootstrap --bench installs it)\n");
    }
    std::printf(
        "  CPU: install %.2f s per GB (child, around the call; %.2f s per GB for the whole child),"
        " zstd -d %.2f s per GB\n",
        fresh.cpu_seconds / (static_cast<double>(build_bytes) / 1e9),
        fresh.process.cpu_seconds / (static_cast<double>(build_bytes) / 1e9),
        zstd.cpu_seconds / (static_cast<double>(decoded_bytes) / 1e9));
    print_install("install_build, fresh", fresh);
    std::printf(
        "  phases: checking and indexing %.3f s, downloading %.3f s, assembling %.3f s,"
        " finishing (swap, store removed) %.3f s\n",
        fresh.phase_seconds[0] + fresh.phase_seconds[1], fresh.phase_seconds[3], fresh.phase_seconds[4],
        fresh.phase_seconds[5]);
    std::printf("  fetched %llu objects, %s of bodies\n\n", static_cast<unsigned long long>(fresh.transfer.requests),
                mebibytes(fresh.transfer.bytes).c_str());

    // Verify: every file hashed, all of them already in the page cache.
    auto files = build_paths(game, manifest);
    (void)run(bench::with({"cat"}, files));
    std::printf("verify of the installed build from the page cache, median of %d run(s)\n", runs);
    std::vector<Studio::Install> verifies;
    for (int index = 0; index < runs; ++index) verifies.push_back(studio.install(game, manifest_path, true));
    std::sort(verifies.begin(), verifies.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    const auto& verify = verifies[verifies.size() / 2];
    if (verify.changed_files != 0 || verify.transfer.requests != 0) fail("verify found something to repair");
    auto openssl = median(bench::with({"openssl", "dgst", "-sha256"}, files));
    auto sha256sum = median(bench::with({"sha256sum"}, files));
    std::printf("  %-40s %8.3f s  %6.2f GB/s  (process %.3f s)\n", "install_build, verify", verify.seconds,
                gigabytes_per_second(build_bytes, verify.seconds), verify.process.seconds);
    std::printf("  %-40s %8.3f s  %6.2f GB/s\n", "openssl dgst -sha256, same files", openssl.seconds,
                gigabytes_per_second(build_bytes, openssl.seconds));
    std::printf("  %-40s %8.3f s  %6.2f GB/s\n", "sha256sum, same files", sha256sum.seconds,
                gigabytes_per_second(build_bytes, sha256sum.seconds));
    std::printf("  verify / openssl rate: %.2fx (target 3x)\n", openssl.seconds / verify.seconds);
    print_install("install_build, verify", verify);
    std::printf("\n");
    fs::remove_all(game);
    fs::remove_all(studio.storage_folder());
}

// ---- 2: an update that inserts 1 MiB in the middle of a large file ----

void bench_update(std::uint64_t size) {
    auto folder = work_folder() / "update";
    const std::uint64_t inserted = mib;
    GeneratedFile large{"data/world.pak", size, Kind::random, 5};
    write_generated(folder / "b1", large);
    write_generated(folder / "b1", {"bin/game", 4 * mib, Kind::random, 6});
    write_generated(folder / "b1", {"readme.txt", 20000, Kind::text, 7});
    // The second build: the same files with 1 MiB put in the middle of the large one.
    fs::copy(folder / "b1", folder / "b2", fs::copy_options::recursive);
    {
        auto bytes = read_whole(folder / "b1" / large.path);
        bytes = studio::with_bytes_inserted(std::move(bytes), size / 2, studio::xorshift_bytes(8, inserted));
        std::ofstream out(folder / "b2" / large.path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) fail("cannot write the second build");
    }

    Studio studio(folder / "storage");
    auto first = studio.publish(folder / "b1", "1", {});
    auto with_patch = studio.publish(folder / "b2", "2", {{"1", folder / "b1"}});
    // The same second build without a patch, so that chunks alone carry it.
    auto chunks_only = studio.publish(folder / "b2", "3", {});
    std::uint64_t new_chunk_bytes = 0;
    {
        std::set<std::string> known;
        for (const auto& file : studio.manifest("1").files) {
            for (const auto& chunk : file.chunks) known.insert(chunk.first);
        }
        for (const auto& file : studio.manifest("3").files) {
            for (const auto& [key, chunk_size] : file.chunks) {
                if (known.insert(key).second) new_chunk_bytes += chunk_size;
            }
        }
    }
    std::uint64_t patch_bytes = 0;
    for (const auto& file : studio.manifest("2").files) {
        for (const auto& patch : file.patches) patch_bytes += patch.size;
    }

    std::printf("update: a %s file with %s inserted in the middle (new chunks %s, patch %s)\n", mebibytes(size).c_str(),
                mebibytes(inserted).c_str(), mebibytes(new_chunk_bytes).c_str(), mebibytes(patch_bytes).c_str());
    auto fresh_a = studio.install(folder / "game-a", first, false);
    auto fresh_b = studio.install(folder / "game-b", first, false);
    auto patched = studio.install(folder / "game-a", with_patch, false);
    auto by_chunks = studio.install(folder / "game-b", chunks_only, false);
    auto line = [](const char* what, const Studio::Install& install) {
        std::printf("  %-40s %8.3f s  fetched %4llu objects, %10s  (engine's count %s)\n", what, install.seconds,
                    static_cast<unsigned long long>(install.transfer.requests),
                    mebibytes(install.transfer.bytes).c_str(), mebibytes(install.downloaded_bytes).c_str());
    };
    line("fresh install of the first build", fresh_a);
    line("the same, again", fresh_b);
    line("update, patch published", patched);
    line("update, chunks only", by_chunks);
    std::printf("  target: under 8 MiB fetched\n");
    print_install("update, patch published", patched);
    print_install("update, chunks only", by_chunks);
    std::printf("\n");
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--install") {
        return child_install(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    }
    self_path = fs::canonical("/proc/self/exe");
    // Each figure shows as soon as it is measured, into a file as well.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    double size_gib = 2;
    bool quick = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--size" && index + 1 < arguments.size()) {
            size_gib = std::atof(arguments[++index].c_str());
        } else if (arguments[index] == "--runs" && index + 1 < arguments.size()) {
            runs = std::max(1, std::atoi(arguments[++index].c_str()));
        } else if (arguments[index] == "--quick") {
            quick = true;
        } else {
            fail("usage: engine_bench [--size GIB] [--quick] [--runs N]");
        }
    }
    if (size_gib <= 0) fail("--size needs a positive number of GiB");
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, on_signal);
    std::uint64_t size = quick ? 64 * mib : static_cast<std::uint64_t>(size_gib * gib);
    std::uint64_t update_size = quick ? 64 * mib : gib;
    std::printf("engine_bench: work folder %s\n\n", work_folder().c_str());
    try {
        bench_fresh_and_verify(size);
        bench_update(update_size);
    } catch (const std::exception& error) {
        fail(error.what());
    }
    remove_work_folder();
    return 0;
}
