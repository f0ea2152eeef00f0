// Reading and writing a large manifest: the size a big game's build has.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "records/manifest.h"

namespace {

using namespace mirelo;

// One generated manifest of roughly 10 MB serves three benchmarks: reading its text into the typed
// record, reading it into a generic JSON value, and writing the record back as compact text. The
// record and its text are built once, the text from the record, and shared by all three. Before
// any timing, main checks that the text reads back equal to the record and prints its dimensions,
// which also means both are built by the time the first benchmark starts.
constexpr std::size_t target_bytes = 10'000'000;

// Makes 64 digits, the length of a SHA-256 in hex, from four 64-bit draws. Each draw fills 16
// places from its lowest four bits upward, so a draw of 0x1f begins "f1" and goes on with zeros.
std::string random_hex(std::mt19937_64& random) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (std::size_t i = 0; i < hex.size(); i += 16) {
        std::uint64_t bits = random();
        for (std::size_t j = 0; j < 16; ++j, bits >>= 4) hex[i + j] = digits[bits & 15];
    }
    return hex;
}

// Files of many sizes in nested folders, cut into chunks of about 1 MiB, some
// with patches from earlier builds and a few executables; fixed seed, so
// every run reads the same text.
Manifest make_manifest() {
    // The standard fixes this engine's output, and the code below takes plain remainders of it
    // rather than library distributions, whose results may differ between implementations. Adding,
    // removing or reordering a draw changes all that follows.
    std::mt19937_64 random(20260314);
    Manifest manifest{"mirelo-manifest", 1, "2026.03.14-1", "9f2c1e4b7d", "release", 1773446400, {}};
    std::size_t text_bytes = 0;
    // Stops once the files' own compact text reaches the target, so the total overshoots by no
    // more than the last file, plus the manifest's header fields.
    for (std::size_t index = 0; text_bytes < target_bytes; ++index) {
        ManifestFile file;
        // For example, index 100 gives Content/Area26/Pack2/asset_100.pak.
        file.path = "Content/Area" + std::to_string(index % 37) + "/Pack" + std::to_string(index / 37) + "/asset_" +
                    std::to_string(index) + (index % 5 == 0 ? ".pak" : ".ubulk");
        // Between 1 and 64 chunks, so no file is empty.
        std::size_t chunk_count = 1 + random() % 64;
        for (std::size_t chunk = 0; chunk < chunk_count; ++chunk) {
            // From 262,144 to 4,194,303 bytes, that is 256 KiB up to one byte below 4 MiB.
            std::uint64_t size = 262'144 + random() % 3'932'160;
            file.chunks.emplace_back(random_hex(random), size);
            file.size += size;
        }
        file.sha256 = random_hex(random);
        if (random() % 10 == 0) {
            for (int from = 1; from <= 2; ++from) {
                // Braces evaluate their items from left to right, which keeps the order of these
                // three draws fixed. The builds named are 2026.03.01-1 and 2026.03.02-1, both
                // before the manifest's own.
                file.patches.push_back({"2026.03.0" + std::to_string(from) + "-1", random_hex(random),
                                        random() % 1'000'000, random_hex(random)});
            }
        }
        file.exec = index % 500 == 0;
        // Measured before the move below empties the record; the extra 1 stands for the comma
        // between files.
        text_bytes += json::write_document(file, json::Style::compact).size() + 1;
        manifest.files.push_back(std::move(file));
    }
    return manifest;
}

const Manifest& manifest() {
    static const Manifest instance = make_manifest();
    return instance;
}

const std::string& manifest_text() {
    static const std::string text = json::write_document(manifest(), json::Style::compact);
    return text;
}

// Both figures come from the same bytes per iteration. SetBytesProcessed wants the total, while
// the invariant-rate flag multiplies by the iterations itself, so "MB" is given one iteration's
// worth.
void set_rates(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MB"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void read_manifest(benchmark::State& state) {
    const std::string& text = manifest_text();
    for (auto _ : state) {
        auto read = json::read_document<Manifest>(text);
        if (!read) {
            // SkipWithError does not leave the loop by itself, hence the return.
            state.SkipWithError(read.error().text().c_str());
            return;
        }
        // The result is destroyed inside the loop, so freeing the record counts towards the time.
        benchmark::DoNotOptimize(read);
    }
    set_rates(state, text.size());
}

// Reads the same text as read_manifest, so the two times compare a generic tree with the typed
// record.
void read_manifest_as_value(benchmark::State& state) {
    const std::string& text = manifest_text();
    for (auto _ : state) {
        auto read = json::read_document<json::Value>(text);
        if (!read) {
            state.SkipWithError(read.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(read);
    }
    set_rates(state, text.size());
}

void write_manifest_compact(benchmark::State& state) {
    const Manifest& record = manifest();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json::write_document(record, json::Style::compact);
        // Each iteration writes the same record, so the size from the last one holds for all.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    set_rates(state, bytes);
}

BENCHMARK(read_manifest)->Unit(benchmark::kMillisecond);
BENCHMARK(read_manifest_as_value)->Unit(benchmark::kMillisecond);
BENCHMARK(write_manifest_compact)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const Manifest& record = manifest();
    std::size_t chunks = 0;
    std::size_t patches = 0;
    for (const auto& file : record.files) {
        chunks += file.chunks.size();
        patches += file.patches.size();
    }
    // A reader or writer that dropped fields would look fast, so a mismatch ends the program
    // before anything is timed.
    auto round_trip = json::read_document<Manifest>(manifest_text());
    if (!round_trip || *round_trip != record) {
        std::fprintf(stderr, "the benchmark manifest does not read back as written\n");
        return 1;
    }
    std::printf("manifest: %.2f MB compact, %zu files, %zu chunks, %zu patches\n", manifest_text().size() / 1e6,
                record.files.size(), chunks, patches);

    // Initialize removes the flags it knows from argv; whatever is left is reported as an error
    // and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
