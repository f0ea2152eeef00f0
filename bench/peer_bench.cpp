// Hashing, patching and patch making, each measured as a fresh process beside
// the command that does the same job, in the same run on the same files.
//
//   peer_bench [hash|patch|all] [--runs N]
//
// The child modes below are how this program runs our side in a fresh process.
// Measuring a child's peak memory needs wait4 and /proc, which the launcher's
// platform layer has no reason to offer, so this program calls them itself.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "crypto/sha256.h"
#include "install/patch.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "studio/publisher.h"
#include "studio/testdata.h"
#include "work_folder.h"

namespace {

using namespace mirelo;
namespace fs = std::filesystem;

// The program compares its own hashing and patching with openssl, sha256sum and zstd by running
// every contender as a child process. Started with a child mode, main does that one job and exits;
// otherwise it notes its own path and the run count, then calls the hash and patch comparisons.
// These create their inputs in a shared work folder, read them once to fill the page cache, and
// pass command lines to `measure`, which calls `run` for each process and takes the median.
// Outputs of patch application are checked by digest before their times are printed.
constexpr std::size_t mib = 1024 * 1024;

// In a child mode the exit code 1 is what makes `run` in the parent report a failure. std::exit
// still destroys static objects such as the work folder, but not the locals of the functions that
// called it.
[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "peer_bench: %s\n", text.c_str());
    std::exit(1);
}

// ---- Child modes: our side of each comparison ----

int child_file_sha256(const std::vector<std::string>& files) {
    for (const auto& file : files) {
        auto digest = file_sha256(file);
        if (!digest) fail(digest.error().display());
        // Digest, two spaces, path: the layout sha256sum prints, so both sides do similar output
        // work even though the parent throws it away.
        std::printf("%s  %s\n", digest->c_str(), file.c_str());
    }
    return 0;
}

// What file_sha256 did before: a fresh 1 MiB heap block per file.
int child_heap_sha256(const std::vector<std::string>& files) {
    for (const auto& file : files) {
        auto in = platform::FileReader::open(file);
        if (!in) fail(CoreError(std::move(in).error()).display());
        // Kept inside the loop on purpose, since the allocation for each file, with the vector's
        // zero fill, is what this variant measures.
        std::vector<char> buffer(mib);
        Sha256 hash;
        while (true) {
            auto count = in->read(buffer.data(), buffer.size());
            if (!count) fail(CoreError(std::move(count).error()).display());
            // A count of 0 is the end of the file. Any other count may be short of the buffer, so
            // only that many bytes are hashed.
            if (*count == 0) break;
            hash.update(std::string_view(buffer.data(), *count));
        }
        std::printf("%s  %s\n", hash.finish_hex().c_str(), file.c_str());
    }
    return 0;
}

// Several files at once on as many workers as the install engine's checking
// phase uses (up to 8), without the engine's manifest and record around it.
int child_parallel_sha256(const std::vector<std::string>& files) {
    // Sized before the workers start, so each can write its own slot without a lock and the vector
    // never reallocates under them.
    std::vector<std::string> digests(files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // With 16 files and 12 hardware threads this is min(12, 8, 16) = 8. hardware_concurrency may
    // return 0 when the number is unknown, and the outer max then still leaves one worker.
    unsigned threads = std::max(
        1u, std::min<unsigned>({std::thread::hardware_concurrency(), 8u, static_cast<unsigned>(files.size())}));
    std::vector<std::thread> workers;
    for (unsigned index = 0; index < threads; ++index) {
        workers.emplace_back([&] {
            // The atomic increment hands each index to exactly one worker, so a thread that
            // finishes early simply takes the next file.
            for (std::size_t at = next++; at < files.size(); at = next++) {
                auto digest = file_sha256(files[at]);
                if (!digest) {
                    // Only this worker stops; the others go on, and the failure is reported after
                    // the join.
                    failed = true;
                    return;
                }
                digests[at] = std::move(*digest);
            }
        });
    }
    // Joining makes the workers' writes visible here, so `failed` and `digests` may be read only
    // after it. A joinable thread destroyed without a join would end the process.
    for (auto& worker : workers) worker.join();
    if (failed) fail("a file did not hash");
    // Printed in the order of the arguments, whichever file finished first.
    for (std::size_t at = 0; at < files.size(); ++at) std::printf("%s  %s\n", digests[at].c_str(), files[at].c_str());
    return 0;
}

int child_apply_patch(const std::string& old_path, const std::string& patch_path, const std::string& new_path) {
    // The whole patch is held in memory, so its size is part of this child's private peak.
    auto patch = platform::read_file(patch_path);
    if (!patch) fail(CoreError(std::move(patch).error()).display());
    auto applied = apply_patch(old_path, *patch, new_path);
    if (!applied) fail(applied.error().display());
    return 0;
}

// The publisher's encoder on both files as they lie in the page cache.
int child_make_patch(const std::string& old_path, const std::string& new_path, const std::string& patch_path) {
    // Mapped file pages belong to the page cache, not to anonymous memory, so the private peak
    // shows what the encoder itself allocates.
    auto old_file = platform::MappedFile::open(old_path);
    auto new_file = platform::MappedFile::open(new_path);
    if (!old_file || !new_file) fail("cannot map the files");
    auto patch = studio::make_patch(old_file->bytes(), new_file->bytes());
    if (!patch) fail(patch.error().display());
    auto written = platform::write_file_synced(patch_path, *patch);
    if (!written) fail(CoreError(std::move(written).error()).display());
    return 0;
}

// ---- Measuring a child process ----

struct Measured {
    // Wall-clock time from just before the start of the child until it has been waited for, so
    // process start-up is included.
    double seconds = 0;
    std::uint64_t peak_resident = 0;   // bytes, the child's VmHWM: the kernel's high-water mark
    std::uint64_t peak_anonymous = 0;  // bytes, sampled: memory of the process's own, not the page cache's
};

// Runs `arguments` with its output thrown away. With `sample_memory` the
// child's anonymous memory is read every 2 ms, which costs it a little time,
// so timed runs do not sample.
Measured run(const std::vector<std::string>& arguments, bool sample_memory) {
    // Taken before the spawn, so that starting the process counts for our side and for the other
    // commands alike.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = bench::spawn_quiet(arguments);
    if (pid == 0) fail(fmt::format("cannot start {}", arguments[0]));
    Measured measured;
    int status = 0;
    struct rusage usage {};
    while (true) {
        // With WNOHANG the call returns 0 at once while the child runs, and the loop body takes a
        // sample. Without it the call blocks until the child ends, so a timed run leaves the loop
        // on the first pass.
        pid_t done = wait4(pid, &status, sample_memory ? WNOHANG : 0, &usage);
        if (done == pid) break;
        if (done < 0) fail("wait4 failed");
        // The anonymous figure is a current value, not a high-water mark, so the largest sample is
        // kept; memory taken and released between two samples goes unseen.
        measured.peak_anonymous =
            std::max(measured.peak_anonymous, bench::proc_bytes(pid, "smaps_rollup", "Anonymous:"));
        measured.peak_resident = std::max(measured.peak_resident, bench::proc_bytes(pid, "status", "VmHWM:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Not wait4's ru_maxrss: a spawned child keeps the high-water mark of
    // the memory it shared with this process until its exec, which is this
    // process's own peak. VmHWM, sampled, is the child's alone.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(fmt::format("{} failed", arguments[0]));
    return measured;
}

// The median time of `runs` timed runs, and the memory of one sampled run.
Measured measure(const std::vector<std::string>& arguments, int runs, bool with_memory) {
    std::vector<double> times;
    // Timed runs never sample, so reading /proc does not slow them down.
    for (int index = 0; index < runs; ++index) times.push_back(run(arguments, false).seconds);
    std::sort(times.begin(), times.end());
    Measured result;
    // This replaces the whole result, including the time of the slower sampled run, so the median
    // has to be stored afterwards.
    if (with_memory) result = run(arguments, true);
    // With 5 runs this is index 2, the middle one; with 4 it is also index 2, the slower of the
    // two in the middle. At least one run is needed, which main ensures.
    result.seconds = times[times.size() / 2];
    return result;
}

// ---- Inputs ----

fs::path self_path;
// Set by main from --runs before any comparison starts.
int runs = 5;

const fs::path& work_folder() {
    static const bench::WorkFolder folder("mirelo-peer-bench-");
    return folder.path;
}

void write_file(const fs::path& path, std::string_view bytes) {
    // Inputs lie in subfolders such as "set" or "b1", which do not exist on the first write.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path.string());
}

// Read once, so that every side finds the files in the page cache.
void warm(const std::vector<std::string>& files) {
    // The digest is of no interest here, and an unreadable file would also fail in the measured
    // child, which is checked.
    for (const auto& file : files) (void)file_sha256(file);
}

std::string gb_per_second(std::uint64_t bytes, double seconds) {
    // Decimal units: 2 GiB in half a second is 4.29 GB/s. Sizes in `mebibytes` use 1024 * 1024
    // instead.
    return fmt::format("{:.2f} GB/s", static_cast<double>(bytes) / seconds / 1e9);
}

std::string mebibytes(std::uint64_t bytes) { return fmt::format("{:.0f} MiB", static_cast<double>(bytes) / mib); }

void row(const std::string& what, const Measured& measured, const std::string& rate, bool with_memory) {
    std::string memory;
    // Runs without sampling have zeros in the memory fields, so the columns are left out rather
    // than shown as 0 MiB.
    if (with_memory) {
        memory = fmt::format("  peak RSS {:>9}  peak private {:>9}", mebibytes(measured.peak_resident),
                             mebibytes(measured.peak_anonymous));
    }
    std::printf("  %-44s %8.3f s  %11s%s\n", what.c_str(), measured.seconds, rate.c_str(), memory.c_str());
}

void bench_hash() {
    // Sixteen files of 128 MiB make a set of 2 GiB.
    constexpr std::size_t set_files = 16;
    constexpr std::size_t set_file_size = 128 * mib;
    std::vector<std::string> set;
    for (std::size_t index = 0; index < set_files; ++index) {
        auto path = work_folder() / "set" / fmt::format("pack{:02}.bin", index);
        // A seed per file, and another for the large file, gives them different contents.
        write_file(path, studio::xorshift_bytes(100 + index, set_file_size));
        set.push_back(path.string());
    }
    auto large = (work_folder() / "large.bin").string();
    write_file(large, studio::xorshift_bytes(99, 1024 * mib));
    warm(set);
    warm({large});

    const std::uint64_t set_bytes = set_files * set_file_size;
    std::printf("hash: %zu files of %zu MiB (%s), %u hardware threads, median of %d runs\n", set_files,
                set_file_size / mib, mebibytes(set_bytes).c_str(), std::thread::hardware_concurrency(), runs);
    // Each command gets the whole set in one process, so start-up is paid once per run and spread
    // over all 16 files.
    auto parallel = measure(bench::with({self_path.string(), "--parallel-sha256"}, set), runs, false);
    auto openssl = measure(bench::with({"openssl", "dgst", "-sha256"}, set), runs, false);
    auto sha256sum = measure(bench::with({"sha256sum"}, set), runs, false);
    auto one_by_one = measure(bench::with({self_path.string(), "--file-sha256"}, set), runs, false);
    row("file_sha256, files in parallel", parallel, gb_per_second(set_bytes, parallel.seconds), false);
    row("file_sha256, one after another", one_by_one, gb_per_second(set_bytes, one_by_one.seconds), false);
    row("openssl dgst -sha256", openssl, gb_per_second(set_bytes, openssl.seconds), false);
    row("sha256sum", sha256sum, gb_per_second(set_bytes, sha256sum.seconds), false);
    // The other side's time is on top, so above 1 means ours is faster: 4.0 s against 1.0 s prints
    // 4.00x.
    std::printf("  parallel / openssl: %.2fx\n\n", openssl.seconds / parallel.seconds);

    const std::uint64_t large_bytes = 1024 * mib;
    std::printf("hash: one 1 GiB file, a fresh process each run\n");
    auto ours = measure({self_path.string(), "--file-sha256", large}, runs, false);
    // The same work as the row before it apart from how the read buffer is obtained.
    auto heap = measure({self_path.string(), "--heap-sha256", large}, runs, false);
    auto openssl_large = measure({"openssl", "dgst", "-sha256", large}, runs, false);
    auto sha256sum_large = measure({"sha256sum", large}, runs, false);
    row("file_sha256", ours, gb_per_second(large_bytes, ours.seconds), false);
    row("fresh 1 MiB heap buffer (the earlier form)", heap, gb_per_second(large_bytes, heap.seconds), false);
    row("openssl dgst -sha256", openssl_large, gb_per_second(large_bytes, openssl_large.seconds), false);
    row("sha256sum", sha256sum_large, gb_per_second(large_bytes, sha256sum_large.seconds), false);
    std::printf("  openssl / file_sha256: %.2fx\n\n", openssl_large.seconds / ours.seconds);
}

std::string checked_digest(const fs::path& file) {
    auto digest = file_sha256(file);
    if (!digest) fail(digest.error().display());
    return *digest;
}

void bench_patch() {
    constexpr std::size_t size = 512 * mib;
    // Both versions have the same name in separate folders, because the publish step below takes
    // b1 and b2 as two whole builds.
    auto old_path = work_folder() / "b1" / "data.bin";
    auto new_path = work_folder() / "b2" / "data.bin";
    {
        std::string old_bytes = studio::xorshift_bytes(5, size);
        // The old file must be written first, as the next statement moves its bytes into the new
        // version.
        write_file(old_path, old_bytes);
        // The insertion at 256 MiB shifts everything behind it by 1 MiB, so the encoder has to
        // find matches at a different offset. The inserted bytes are pseudo-random and hardly
        // compress, so a patch has to carry about 1 MiB.
        write_file(new_path,
                   studio::with_bytes_inserted(std::move(old_bytes), size / 2, studio::xorshift_bytes(6, mib)));
    }
    warm({old_path.string(), new_path.string()});
    // Taken once, as the reference for the output of both patch appliers.
    const auto new_digest = checked_digest(new_path);

    auto ours_patch = work_folder() / "ours.zst";
    auto zstd_patch = work_folder() / "zstd.zst";
    std::printf("patch: 512 MiB file, 1 MiB inserted in the middle, median of %d runs\n", runs);
    std::printf(" making the patch\n");
    // The paths become strings on their own, since std::filesystem::path converts implicitly to
    // its native string type.
    auto make_ours = measure({self_path.string(), "--make-patch", old_path, new_path, ours_patch}, runs, true);
    // --long=31 allows a window of 2 GiB, enough to reach back over the whole 512 MiB old file. -f
    // lets each run overwrite the patch left by the one before.
    auto make_zstd = measure({"zstd", "-q", "-f", "--long=31", "--patch-from=" + old_path.string(), new_path.string(),
                              "-o", zstd_patch.string()},
                             runs, true);
    row(fmt::format("make_patch (level {})", studio::PublishRequest{}.patch_level), make_ours,
        mebibytes(fs::file_size(ours_patch)) + " patch", true);
    row("zstd --long=31 --patch-from (level 3)", make_zstd, mebibytes(fs::file_size(zstd_patch)) + " patch", true);
    std::printf("  patch sizes: %.3f MiB and %.3f MiB\n", static_cast<double>(fs::file_size(ours_patch)) / mib,
                static_cast<double>(fs::file_size(zstd_patch)) / mib);

#ifdef MIRELO_STUDIO_PUBLISH
    // A fresh storage each run, or the second would find everything stored.
    auto publish = [&](const char* storage, bool sample_memory) {
        // The macro holds the program to run; this part is built only when it is defined.
        return run({MIRELO_STUDIO_PUBLISH, "--source", (work_folder() / "b2").string(), "--storage",
                    (work_folder() / storage).string(), "--url", "http://127.0.0.1:47600/storage", "--prefix", "alpha",
                    "--build", "b2", "--earlier", "b1=" + (work_folder() / "b1").string(), "--level", "3"},
                   sample_memory);
    };
    // The sampled run supplies the memory figures, and a second run without sampling replaces its
    // time. This row is therefore a single timed run, not a median.
    auto published = publish("storage-memory", true);
    published.seconds = publish("storage-timed", false).seconds;
    row("studio-publish --level 3, the build with its patch", published, "", true);
#endif

    std::printf(" applying the patch\n");
    auto out_ours = work_folder() / "out-ours.bin";
    auto out_zstd = work_folder() / "out-zstd.bin";
    auto apply_ours = measure({self_path.string(), "--apply-patch", old_path, ours_patch, out_ours}, runs, true);
    // zstd decodes the patch our encoder made, not its own, so both sides apply identical input
    // and the times differ only by the applier.
    auto apply_zstd = measure({"zstd", "-q", "-f", "-d", "--long=31", "--patch-from=" + old_path.string(),
                               ours_patch.string(), "-o", out_zstd.string()},
                              runs, true);
    // Checked before the rows are printed, so no speed is shown for a wrong result. The files are
    // those left by the last run of each side.
    if (checked_digest(out_ours) != new_digest || checked_digest(out_zstd) != new_digest) {
        fail("a patched file differs from the new file");
    }
    row("apply_patch", apply_ours, gb_per_second(size, apply_ours.seconds), true);
    row("zstd -d --long=31 --patch-from", apply_zstd, gb_per_second(size, apply_zstd.seconds), true);
    // Here our time is on top, the reverse of the hash ratios: below 1 means ours is faster.
    std::printf("  apply_patch / zstd time: %.2fx\n\n", apply_ours.seconds / apply_zstd.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // A first argument with two dashes selects a child mode, and each mode returns from here, so a
    // child never reaches the comparisons. --runs is the one such option meant for the parent.
    if (!arguments.empty() && arguments[0].starts_with("--") && arguments[0] != "--runs") {
        std::string mode = arguments[0];
        std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
        if (mode == "--file-sha256") return child_file_sha256(rest);
        if (mode == "--heap-sha256") return child_heap_sha256(rest);
        if (mode == "--parallel-sha256") return child_parallel_sha256(rest);
        // A wrong number of paths matches neither patch mode and ends in the failure below.
        if (mode == "--apply-patch" && rest.size() == 3) return child_apply_patch(rest[0], rest[1], rest[2]);
        if (mode == "--make-patch" && rest.size() == 3) return child_make_patch(rest[0], rest[1], rest[2]);
        fail("unknown mode " + mode);
    }
    // Resolved here because the link means whichever process looks at it; the children need the
    // real path of this program.
    self_path = fs::canonical("/proc/self/exe");
    std::string which = "all";
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--runs" && index + 1 < arguments.size()) {
            // ++index also steps over the number, so it is not taken for a comparison name. atoi
            // gives 0 for text that is not a number, and max turns that into one run, which the
            // median needs.
            runs = std::max(1, std::atoi(arguments[++index].c_str()));
        } else {
            which = arguments[index];
        }
    }
    if (which == "hash" || which == "all") bench_hash();
    if (which == "patch" || which == "all") bench_patch();
    return 0;
}
