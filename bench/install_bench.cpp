// The install engine's local work: cutting, hashing, patching and the install
// record, at the sizes a large game has.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "crypto/sha256.h"
#include "install/chunker.h"
#include "install/patch.h"
#include "install/record.h"
#include "studio/publisher.h"
#include "studio/testdata.h"
#include "work_folder.h"

namespace {

using namespace mirelo;
namespace fs = std::filesystem;

// These benchmarks time cutting, hashing, patching and the install record, each registered with
// Google Benchmark and run by the main function at the end. The cutting and hashing cases share
// one lazily built 1 GiB buffer, or a file written from it, so their GB/s figures describe the
// same bytes and can be set against each other. The patch and record cases build their own inputs
// before their timed loops and keep their files in one shared work folder. Rates are decimal: one
// pass over 1 GiB counts as about 1.074 GB.
constexpr std::size_t gib = 1024ull * 1024 * 1024;

// Built on the first call and then shared. The library may call a benchmark function several times
// while it settles on an iteration count, and the static keeps those calls from generating the
// gigabyte again. Callers take the reference before their loop, so generation is not timed.
const std::string& one_gib() {
    static const std::string bytes = studio::xorshift_bytes(1, gib);
    return bytes;
}

// The static object lives until the process exits, so the returned reference stays valid for every
// benchmark.
const fs::path& work_folder() {
    static const bench::WorkFolder folder("mirelo-bench-");
    return folder.path;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lambda owns its copy of the view and shortens it on each call, hence `mutable`. With 10
// bytes left and room for 4, successive calls return 4, 4, 2 and then 0, which marks the end. Only
// the view is copied, so the bytes must outlive the reader.
Chunker::Read memory_reader(std::string_view bytes) {
    return [bytes](std::span<char> out) mutable -> Result<std::size_t> {
        std::size_t count = std::min(bytes.size(), out.size());
        std::memcpy(out.data(), bytes.data(), count);
        bytes.remove_prefix(count);
        return count;
    };
}

void chunker_alone(benchmark::State& state) {
    const std::string& bytes = one_gib();
    for (auto _ : state) {
        // A chunker uses up its input, so each iteration needs a new one with a new reader. The
        // reader's memcpy is part of the measured time.
        Chunker chunker(launcher_chunker, memory_reader(bytes));
        std::size_t chunks = 0;
        while (auto chunk = chunker.next().value()) ++chunks;
        benchmark::DoNotOptimize(chunks);
    }
    // The total over all iterations goes in, and kIsRate divides it by the elapsed time. Passing
    // the bytes of a single iteration would make the rate too low by the iteration count.
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * bytes.size()) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(chunker_alone)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same bytes cut where they lie, as the publisher does.
void memory_chunker_alone(benchmark::State& state) {
    const std::string& bytes = one_gib();
    for (auto _ : state) {
        // This chunker takes the view itself, so there is no read callback that can fail and no
        // `.value()` to unwrap.
        MemoryChunker chunker(launcher_chunker, bytes);
        std::size_t chunks = 0;
        while (auto chunk = chunker.next()) ++chunks;
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * bytes.size()) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(memory_chunker_alone)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same loop as memory_chunker_alone plus a digest per chunk, so the difference between the two
// times is the cost of hashing chunk by chunk, hex text included.
void memory_chunker_with_sha256(benchmark::State& state) {
    const std::string& bytes = one_gib();
    for (auto _ : state) {
        MemoryChunker chunker(launcher_chunker, bytes);
        std::size_t chunks = 0;
        while (auto chunk = chunker.next()) {
            benchmark::DoNotOptimize(chunk_digest_hex(*chunk));
            ++chunks;
        }
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * bytes.size()) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(memory_chunker_with_sha256)->Unit(benchmark::kMillisecond)->MinTime(3);

// SHA-256 alone over the same bytes, for the share the hash takes.
void sha256_alone(benchmark::State& state) {
    const std::string& bytes = one_gib();
    for (auto _ : state) benchmark::DoNotOptimize(sha256_hex(bytes));
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * bytes.size()) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(sha256_alone)->Unit(benchmark::kMillisecond)->MinTime(3);

// The callback-fed counterpart of memory_chunker_with_sha256; the two differ only in how the bytes
// reach the chunker.
void chunker_with_sha256(benchmark::State& state) {
    const std::string& bytes = one_gib();
    for (auto _ : state) {
        Chunker chunker(launcher_chunker, memory_reader(bytes));
        std::size_t chunks = 0;
        while (auto chunk = chunker.next().value()) {
            benchmark::DoNotOptimize(chunk_digest_hex(*chunk));
            ++chunks;
        }
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * bytes.size()) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(chunker_with_sha256)->Unit(benchmark::kMillisecond)->MinTime(3);

// The lambda runs once, so both file benchmarks read one file, and its content equals what
// sha256_alone hashes in memory. The gap between file_sha256_1gib and sha256_alone is therefore
// the cost of reading.
const fs::path& hash_file() {
    static const fs::path path = [] {
        auto file = work_folder() / "hash.bin";
        write_file(file, one_gib());
        return file;
    }();
    return path;
}

void file_sha256_1gib(benchmark::State& state) {
    // Taken before the loop so that writing the file stays out of the timing.
    const auto& file = hash_file();
    for (auto _ : state) benchmark::DoNotOptimize(file_sha256(file).value());
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * gib) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(file_sha256_1gib)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same file through the openssl command, process start included.
void openssl_dgst_1gib(benchmark::State& state) {
    // The quotes keep a path with spaces as one argument, and the redirect keeps the digest out of
    // the benchmark's own output.
    std::string command = "openssl dgst -sha256 '" + hash_file().string() + "' > /dev/null";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("openssl dgst failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * gib) / 1e9, benchmark::Counter::kIsRate);
}
// The hashing happens in a child process, whose CPU time is not charged to this one. Manual time
// makes the library use the wall-clock seconds set in the loop, for the GB/s counter too.
BENCHMARK(openssl_dgst_1gib)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

// Peak resident memory since the last reset, in bytes (Linux).
std::uint64_t peak_resident_bytes() {
    // The kernel writes the line as a label, padding, a number and "kB". substr(6) drops the
    // label, stoull skips the padding and stops at the unit, so "VmHWM:  2048 kB" gives 2,097,152.
    // Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// Writing 5 sets the kernel's high-water mark back to the current resident size. The temporary
// stream is flushed and closed at the end of the statement, so the reset is done before the caller
// goes on.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::uint64_t current_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// A 512 MiB file with a few scattered edits, and its patch.
void apply_patch_512mib(benchmark::State& state) {
    constexpr std::size_t size = 512ull * 1024 * 1024;
    auto old_path = work_folder() / "old.bin";
    auto new_path = work_folder() / "new.bin";
    std::string patch;
    {
        // The inner scope frees both large strings before the timed loop; only the patch stays in
        // memory.
        std::string old_bytes = studio::xorshift_bytes(5, size);
        std::string new_bytes = old_bytes;
        // Offsets 1000, 64 MiB + 1000 and so on up to 448 MiB + 1000 give eight edits.
        for (std::size_t offset = 1000; offset < size; offset += 64ull * 1024 * 1024) {
            new_bytes = studio::with_byte_changed(std::move(new_bytes), offset);
        }
        // Inserting after the edits keeps their offsets simple, and it shifts the whole second
        // half by 100,000 bytes, so old and new no longer line up there.
        new_bytes = studio::with_bytes_inserted(std::move(new_bytes), size / 2, std::string(100'000, 'n'));
        patch = studio::make_patch(old_bytes, new_bytes, 1).value();
        write_file(old_path, old_bytes);
    }
    std::uint64_t peak_above_start = 0;
    for (auto _ : state) {
        // The reset must come first: otherwise the mark would still hold an earlier peak, such as
        // the strings above. The mark read after the call, less `before`, is what the call added.
        reset_peak_resident();
        std::uint64_t before = current_resident_bytes();
        auto applied = apply_patch(old_path, patch, new_path);
        if (!applied) state.SkipWithError(applied.error().display().c_str());
        peak_above_start = std::max(peak_above_start, peak_resident_bytes() - before);
    }
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * size) / 1e6, benchmark::Counter::kIsRate);
    state.counters["patch_MiB"] = static_cast<double>(patch.size()) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = static_cast<double>(peak_above_start) / (1024.0 * 1024.0);
}
BENCHMARK(apply_patch_512mib)->Unit(benchmark::kMillisecond)->MinTime(3);

// 100,000 chunks over 2,000 files, each with its record entry.
InstallIndex large_record() {
    InstallIndex index;
    Manifest manifest{"alpha-manifest", 1, "2026.12.31-1", "9f2c1e4b7d", "release", 1798675200, {}};
    // Hashing a running number gives each file and chunk a digest of its own: file 0 takes 0 and
    // its chunks 1 to 50, file 1 starts at 51.
    std::uint64_t counter = 0;
    for (int file_index = 0; file_index < 2000; ++file_index) {
        ManifestFile file;
        // A hundred files share a folder, so file 1234 becomes data/pack12/file1234.bin.
        file.path = "data/pack" + std::to_string(file_index / 100) + "/file" + std::to_string(file_index) + ".bin";
        file.sha256 = sha256_hex(std::to_string(counter++));
        for (int chunk = 0; chunk < 50; ++chunk) {
            file.chunks.emplace_back(sha256_hex(std::to_string(counter++)), 1'048'576);
            file.size += 1'048'576;
        }
        // The index entry copies path, size and digest, so it has to come before the file is moved
        // into the manifest.
        index.files[file.path] = IndexedFile{file.size, json::int128{1'798'675'200'123'456'789}, file.sha256};
        manifest.files.push_back(std::move(file));
    }
    // Copied before the next line moves the manifest away.
    index.build = manifest.build;
    index.manifest = std::move(manifest);
    return index;
}

void install_record_write_100k_chunks(benchmark::State& state) {
    InstallIndex index = large_record();
    auto folder = work_folder() / "record";
    for (auto _ : state) {
        if (!write_install_index(folder, index)) state.SkipWithError("write failed");
    }
    // Needs the loop to have written the record at least once.
    state.counters["bytes"] = static_cast<double>(fs::file_size(install_index_path(folder)));
}
BENCHMARK(install_record_write_100k_chunks)->Unit(benchmark::kMillisecond);

void install_record_read_100k_chunks(benchmark::State& state) {
    auto folder = work_folder() / "record";
    InstallIndex index = large_record();
    // Writes its own record instead of relying on the write benchmark, so it also works when a
    // filter selects it alone.
    if (!write_install_index(folder, index)) state.SkipWithError("write failed");
    for (auto _ : state) {
        InstallIndex read = read_install_index(folder);
        // The read returns a plain index with no error beside it, so a missing manifest is the
        // sign of failure.
        if (!read.manifest) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(install_record_read_100k_chunks)->Unit(benchmark::kMillisecond);

}  // namespace

// Stays outside the unnamed namespace, since main has to be a global function.
BENCHMARK_MAIN();
