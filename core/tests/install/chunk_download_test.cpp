/*
 * Runs the download phase of an install against a storage double and checks what is fetched,
 * stored, reported and refused. DownloadFixture writes compressed chunks into a folder, serves
 * them through StudioServer and hands out a DownloadContext tied to its own members. A phase test
 * lists files in an InstallRun, calls download_chunks, then compares request counts, store
 * contents, progress reports and chunk_map. The decoder tests call decode_chunk or ChunkDecoder
 * directly, and PieceSource takes the server's place where the number of bytes handed over
 * matters. Faults, limits and replaced objects have to be set up before the call they are meant to
 * affect.
 */
#include "install/download.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crypto/sha256.h"
#include "studio/server.h"
#include "studio/storage.h"
#include "studio/testdata.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using studio::Fault;
using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// ZSTD_compress knows the whole input, so the frame header records the content size. Empty input
// still gives a valid, non-empty frame, which the "empty" decoder case relies on.
std::string compress(std::string_view bytes) {
    // The bound is the worst case, so noise that grows under compression still fits.
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    auto size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 1);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

// `size` zero bytes as one zstd frame, compressed a block at a time.
std::string compressed_zeros(std::size_t size) {
    // Above 1 MiB the first call does not yet end the frame, so zstd cannot write the content size
    // into the header. A decoder then has to count its output to notice that the frame is too
    // large.
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    std::string zeros(1 << 20, '\0');
    std::string out;
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    for (std::size_t done = 0; done < size;) {
        std::size_t take = std::min(zeros.size(), size - done);
        // Advanced before the mode is chosen, so that the last block is the one that ends the
        // frame. With 2.5 MiB the takes are 1, 1 and 0.5 MiB, and done equals size on the third. A
        // size of zero skips the loop and gives an empty string, which is no frame.
        done += take;
        ZSTD_inBuffer input{zeros.data(), take, 0};
        auto mode = done == size ? ZSTD_e_end : ZSTD_e_continue;
        std::size_t left = 0;
        // One call may not finish the block. While continuing, the loop runs until the input is
        // consumed; at the end it runs until zstd returns 0, which means the frame is fully
        // flushed.
        do {
            ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
            left = ZSTD_compressStream2(context.get(), &output, &input, mode);
            EXPECT_FALSE(ZSTD_isError(left));
            out.append(buffer.data(), output.pos);
        } while (mode == ZSTD_e_end ? left != 0 : input.pos < input.size);
    }
    return out;
}

struct TestChunk {
    std::string key;
    std::string bytes;
};

// The key is the hash of the uncompressed bytes, so it can be checked only after decoding. The
// same seed and size give the same chunk again.
TestChunk make_chunk(std::uint64_t seed, std::size_t size) {
    std::string bytes = studio::xorshift_bytes(seed, size);
    return {sha256_hex(bytes), bytes};
}

// Compressed chunks in a storage folder served by the download storage
// double, the manifest files that use them and a source over the storage.
struct DownloadFixture {
    // Declared first because the paths below are built from it, and so destroyed last.
    TempDir temp;
    fs::path storage_folder = temp / "storage";
    fs::path store = temp / "game" / ".launcher" / "chunks";
    studio::StudioServer server;
    studio::DownloadStorage storage{storage_folder, "dl"};
    std::shared_ptr<ChannelSource> source;
    std::vector<TestChunk> chunks;
    std::deque<ManifestFile> files;  // stable addresses for the run's changed list
    Manifest manifest;
    InstallControl control;
    // Guards reports while downloads run. The tests read the list without the lock, but only after
    // download_chunks has returned.
    std::mutex reports_mutex;
    std::vector<std::pair<std::chrono::steady_clock::time_point, ProgressCounts>> reports;
    ProgressCallback progress = [this](InstallProgress report) {
        EXPECT_EQ(report.phase, InstallPhase::downloading);
        EXPECT_EQ(report.build, "b7");
        EXPECT_EQ(report.message, "Downloading");
        std::lock_guard lock(reports_mutex);
        // The time is taken under the lock, so the times never go backwards along the list.
        reports.emplace_back(std::chrono::steady_clock::now(), report.counts);
    };
    // Running count shared with the code under test. A test may preset it to stand for bytes that
    // came in before this phase.
    std::atomic<std::uint64_t> downloaded{0};

    // Chunk i has its own seed and chunk_size + i bytes, so no two chunks share a size and a
    // mixed-up chunk shows in the totals. The defaults give 8192 to 8211 bytes.
    explicit DownloadFixture(std::size_t chunk_count = 20, std::size_t chunk_size = 8192) {
        fs::create_directories(store);
        for (std::size_t i = 0; i < chunk_count; ++i) {
            chunks.push_back(make_chunk(100 + i, chunk_size + i));
            put_object(i, compress(chunks.back().bytes));
        }
        storage.attach(server, "/storage");
        auto client = make_api_client(Environment::production, "sign-in", server.origin(), HttpLimits{});
        EXPECT_TRUE(client);
        // The empty callback takes a duration and returns at once, so waits that go through it
        // cost the tests no time.
        source = std::make_shared<ChannelSource>(std::move(*client), "alpha", "release", storage.url(server), "dl",
                                                 [](std::chrono::milliseconds) {});
        manifest.build = "b7";
    }

    // The object's name in the storage. The local store uses the bare chunk key as the file name
    // instead.
    std::string remote(std::size_t index) const { return remote_chunk_key(chunks[index].key); }
    // Replaces an object already there, which is how tests spoil a chunk and later put the good
    // one back. The key stays that of the original bytes whatever is written.
    void put_object(std::size_t index, const std::string& bytes) {
        write_test_file(storage_folder / remote_chunk_key(chunks[index].key), bytes);
    }

    // A file built from the chunks with these indexes.
    const ManifestFile* file(std::string path, const std::vector<std::size_t>& indexes) {
        // An index given twice counts twice in the file's size, as the built file would hold the
        // chunk twice. The pointer returned is valid as long as the fixture lives.
        ManifestFile made;
        made.path = std::move(path);
        for (std::size_t index : indexes) {
            made.chunks.emplace_back(chunks[index].key, chunks[index].bytes.size());
            made.size += chunks[index].bytes.size();
        }
        files.push_back(std::move(made));
        return &files.back();
    }

    // The counter is an atomic and cannot be copied, so the context refers to the fixture's own
    // and must not outlive it.
    DownloadContext context() { return DownloadContext{*source, control, progress, manifest, store, downloaded}; }

    // Compares the contents too, so a damaged or cut-off file under the right name counts as not
    // stored.
    bool is_stored(std::size_t index) const {
        fs::path path = store / chunks[index].key;
        return fs::exists(path) && read_test_file(path) == chunks[index].bytes;
    }
};

// Half open: range(14, 28) gives 14 to 27.
std::vector<std::size_t> range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> out;
    for (std::size_t i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST(ChunkDownloads, FetchEachMissingChunkOnceWithAtMostEightInFlight) {
    DownloadFixture fixture(30);
    // Slow answers make the requests overlap, otherwise the peak checked below could stay at one.
    fixture.storage.set_latency(40ms);
    InstallRun run;
    // Chunk 5 is shared by two files; chunk 0 is found locally; the patched
    // file's chunks are not needed.
    run.changed = {fixture.file("a", range(0, 12)), fixture.file("b", {5, 12, 13}), fixture.file("c", range(14, 28)),
                   fixture.file("patched", {28, 29})};
    // Matched by path. Chunks 28 and 29 appear in no other file, so nothing else asks for them.
    run.patched.insert("patched");
    run.chunk_map.emplace(fixture.chunks[0].key, ChunkInFile{"elsewhere", 0, fixture.chunks[0].bytes.size()});
    fixture.downloaded = 1000;  // patch bytes

    auto totals = download_chunks(run, fixture.context());
    ASSERT_TRUE(totals) << totals.error().display();

    std::uint64_t expected_total = 0;
    // Chunks 1 to 27 are left to fetch: 27 * 8192 + 378 = 221562 bytes, counted uncompressed.
    for (std::size_t i = 1; i < 28; ++i) expected_total += fixture.chunks[i].bytes.size();
    // Here chunk 5 counts twice, once for each file that holds it. What is reused is therefore
    // chunk 0 and the second use of chunk 5: 8192 + 8197 = 16389 bytes.
    std::uint64_t assembly_total = fixture.files[0].size + fixture.files[1].size + fixture.files[2].size;
    EXPECT_EQ(totals->download_total, expected_total);
    EXPECT_EQ(totals->reused_bytes, assembly_total - expected_total);
    // The phase adds to the count it was given and does not reset it. It adds chunk sizes, not the
    // compressed bytes that were sent.
    EXPECT_EQ(fixture.downloaded, 1000 + expected_total);

    EXPECT_LE(fixture.storage.peak_in_flight(), 8);
    // The lower bound shows that fetches do run side by side; without it a serial download would
    // pass.
    EXPECT_GE(fixture.storage.peak_in_flight(), 2);
    EXPECT_EQ(fixture.storage.in_flight(), 0);
    for (std::size_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        bool is_fetched = i >= 1 && i < 28;
        EXPECT_EQ(fixture.storage.count(fixture.remote(i)).requests, is_fetched ? 1u : 0u);
        EXPECT_EQ(fixture.is_stored(i), is_fetched);
        EXPECT_FALSE(fs::exists(fixture.store / (fixture.chunks[i].key + ".part")));
        if (is_fetched) {
            // Later steps find chunks through the map, so each fetched chunk must be entered with
            // its place in the store.
            EXPECT_EQ(run.chunk_map.at(fixture.chunks[i].key),
                      ChunkLocation(StoredChunk{fixture.store / fixture.chunks[i].key}));
        }
    }
    // A chunk already found in a local file keeps that entry.
    EXPECT_TRUE(std::holds_alternative<ChunkInFile>(run.chunk_map.at(fixture.chunks[0].key)));

    // One opening report, then one per stored chunk, growing.
    ASSERT_EQ(fixture.reports.size(), 28u);
    EXPECT_EQ(fixture.reports.front().second,
              (ProgressCounts{.done_bytes = 0, .total_bytes = expected_total, .downloaded_bytes = 1000}));
    for (std::size_t i = 1; i < fixture.reports.size(); ++i) {
        const auto& counts = fixture.reports[i].second;
        EXPECT_GT(counts.done_bytes, fixture.reports[i - 1].second.done_bytes);
        EXPECT_EQ(counts.downloaded_bytes, 1000 + counts.done_bytes);
        EXPECT_EQ(counts.total_bytes, expected_total);
        EXPECT_GT(counts.bytes_per_second, 0u);
    }
    EXPECT_EQ(fixture.reports.back().second.done_bytes, expected_total);
}

TEST(ChunkDownloads, NothingToFetchReportsNothing) {
    DownloadFixture fixture(3);
    InstallRun run;
    run.changed = {fixture.file("a", {0, 1, 2})};
    // The map names store files that were never written. The run still succeeds, so
    // download_chunks goes by the map and does not need the files to exist.
    for (std::size_t i = 0; i < 3; ++i) {
        run.chunk_map.emplace(fixture.chunks[i].key, StoredChunk{fixture.store / fixture.chunks[i].key});
    }
    auto totals = download_chunks(run, fixture.context());
    ASSERT_TRUE(totals) << totals.error().display();
    EXPECT_EQ(totals->download_total, 0u);
    EXPECT_EQ(totals->reused_bytes, fixture.files[0].size);
    // Not even the opening report is sent when there is nothing to fetch.
    EXPECT_TRUE(fixture.reports.empty());
    EXPECT_EQ(fixture.storage.total().requests, 0u);
}

TEST(ChunkDownloads, BadObjectIsRefusedNotStoredAndFetchedAloneNextTime) {
    struct Case {
        const char* name;
        std::function<void(DownloadFixture&)> spoil;  // spoils chunk 3
    };
    // The first two cases spoil the answer on its way and leave the object good; the others
    // replace the object itself. With two frames, the first alone gives the right bytes and the
    // right hash, so the refusal has to come from what follows it.
    const std::vector<Case> cases = {
        {"corrupted in transit",
         [](DownloadFixture& f) { f.storage.add_fault(f.remote(3), Fault::corrupted_body(), 4); }},
        {"truncated in transit",
         [](DownloadFixture& f) { f.storage.add_fault(f.remote(3), Fault::truncated_body(), 4); }},
        {"not zstd", [](DownloadFixture& f) { f.put_object(3, f.chunks[3].bytes); }},
        {"another chunk's bytes", [](DownloadFixture& f) { f.put_object(3, compress(f.chunks[4].bytes)); }},
        {"one byte short",
         [](DownloadFixture& f) {
             // A valid frame of 8194 bytes where chunk 3 is declared as 8195.
             f.put_object(3, compress(std::string_view(f.chunks[3].bytes).substr(0, f.chunks[3].bytes.size() - 1)));
         }},
        {"expands past its size", [](DownloadFixture& f) { f.put_object(3, compressed_zeros(64u << 20)); }},
        {"two frames", [](DownloadFixture& f) { f.put_object(3, compress(f.chunks[3].bytes) + compress("x")); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        DownloadFixture fixture(12);
        // Read before the case spoils the object, to be put back for the second run.
        std::string good_object = read_test_file(fixture.storage_folder / fixture.remote(3));
        each.spoil(fixture);
        InstallRun run;
        run.changed = {fixture.file("a", range(0, 12))};
        auto failed = download_chunks(run, fixture.context());
        ASSERT_FALSE(failed);
        ASSERT_NE(failed.error().find<Corrupt>(), nullptr);
        EXPECT_EQ(failed.error().display(), "a downloaded part did not check out");
        // Neither the final file nor the part file may remain, or a later run could take the bad
        // bytes for the chunk.
        EXPECT_FALSE(fs::exists(fixture.store / fixture.chunks[3].key));
        EXPECT_FALSE(fs::exists(fixture.store / (fixture.chunks[3].key + ".part")));
        // The other downloads ran to their end and stay stored.
        for (std::size_t i = 0; i < 12; ++i) {
            if (i != 3) {
                EXPECT_TRUE(fixture.is_stored(i)) << i;
            }
        }

        // The next run: indexing finds the stored chunks, only the bad one is fetched.
        fixture.storage.clear_faults();
        fixture.put_object(3, good_object);
        // Cleared so that the counts below belong to the second run alone.
        fixture.storage.reset_counts();
        InstallRun next;
        // The file pointers still hold, since the fixture that owns the files is the same.
        next.changed = run.changed;
        for (std::size_t i = 0; i < 12; ++i) {
            if (i != 3)
                next.chunk_map.emplace(fixture.chunks[i].key, StoredChunk{fixture.store / fixture.chunks[i].key});
        }
        auto totals = download_chunks(next, fixture.context());
        ASSERT_TRUE(totals) << totals.error().display();
        EXPECT_EQ(fixture.storage.total().requests, 1u);
        EXPECT_EQ(fixture.storage.count(fixture.remote(3)).requests, 1u);
        EXPECT_TRUE(fixture.is_stored(3));
    }
}

TEST(DecodeChunk, BombIsRefusedOnceItPassesTheDeclaredSize) {
    // Decoded whole, this would need 1 GiB.
    std::string bomb = compressed_zeros(std::size_t{1} << 30);
    // Makes sure the input really is small, so a refusal cannot be due to the size of the
    // compressed object.
    ASSERT_LT(bomb.size(), 1u << 20);
    auto start = std::chrono::steady_clock::now();
    // The key is the hash of 4096 zeros, which is also what the bomb's first 4096 bytes hash to. A
    // decoder that stopped at the declared size and checked only the hash would accept it.
    auto decoded = decode_chunk(bomb, sha256_hex(std::string(4096, '\0')), 4096);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().find<Corrupt>(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    std::string zeros(4096, '\0');
    // The same key and size with an honest frame pass, so the refusal above was due to the extra
    // output.
    auto exact = decode_chunk(compress(zeros), sha256_hex(zeros), 4096);
    ASSERT_TRUE(exact) << exact.error().display();
    EXPECT_TRUE(*exact == zeros);
}

TEST(DecodeChunk, GivesBackExactlyTheChunkWhateverItsSize) {
    // Sizes at the output step, past one input step, and a large chunk.
    for (std::size_t size :
         {std::size_t{1}, std::size_t{8192}, std::size_t{3 * 8192}, std::size_t{131'075 + 7}, std::size_t{4u << 20}}) {
        SCOPED_TRACE(size);
        // Noise, and text that compresses to far less than one output step.
        for (std::string bytes : {studio::xorshift_bytes(size, size), std::string(size, 'q')}) {
            auto decoded = decode_chunk(compress(bytes), sha256_hex(bytes), size);
            ASSERT_TRUE(decoded) << decoded.error().display();
            EXPECT_TRUE(*decoded == bytes);
            // The hash matches here and only the declared size is one too large. The size has to
            // be met exactly, not just kept below.
            EXPECT_FALSE(decode_chunk(compress(bytes), sha256_hex(bytes), size + 1));
        }
    }
}

// One decoder takes chunks of very different sizes in turn, good and bad:
// each answer is exactly its own chunk, never bytes left from an earlier one.
TEST(ChunkDecoder, ReusedBufferNeverMixesChunks) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string object;  // empty: the bytes compressed
        bool is_good = true;
    };
    const std::string large = studio::xorshift_bytes(7, 4u << 20);
    const std::string small = studio::xorshift_bytes(8, 1000);
    // The order matters, since each row is decoded with whatever the rows before it left in the
    // decoder. The 1000-byte chunk, for example, follows one of 4 MiB, and good chunks follow each
    // kind of refusal.
    const std::vector<Case> cases = {
        {"large", large, "", true},
        {"small after large", small, "", true},
        {"empty", "", "", true},
        {"large text", std::string(3u << 20, 'q'), "", true},
        // A short chunk of what the large one began with: a stale tail would show.
        {"prefix of large", large.substr(0, 70'000), "", true},
        {"one byte short", small, compress(std::string_view(small).substr(1)), false},
        {"after a short one", small, "", true},
        {"bomb", std::string(5000, '\0'), compressed_zeros(64u << 20), false},
        {"after a bomb", std::string(5000, '\0'), "", true},
        {"not zstd", small, small, false},
        {"large again", large, "", true},
    };
    // Each way in gets its own decoder, which then goes through the whole list.
    for (bool is_streamed : {false, true}) {
        SCOPED_TRACE(is_streamed ? "streamed" : "in memory");
        DownloadFixture fixture(0);
        ChunkDecoder decoder;
        decoder.reserve(1000);  // grows when a larger chunk comes
        for (const auto& each : cases) {
            SCOPED_TRACE(each.name);
            // Hashed from the expected bytes, not from the object, so that the bad rows carry a
            // key their object cannot satisfy.
            std::string key = sha256_hex(each.bytes);
            std::string object = each.object.empty() ? compress(each.bytes) : each.object;
            Result<std::string_view> decoded = std::string_view();
            if (is_streamed) {
                // Several rows share a key, such as the bomb and the row after it, so the write
                // must replace the earlier object.
                write_test_file(fixture.storage_folder / remote_chunk_key(key), object);
                decoded = decoder.download(*fixture.source, key, each.bytes.size());
            } else {
                decoded = decoder.decode(object, key, each.bytes.size());
            }
            if (each.is_good) {
                ASSERT_TRUE(decoded) << decoded.error().display();
                // The answer is a view and not a copy, so it is compared before the decoder takes
                // the next row.
                EXPECT_TRUE(*decoded == each.bytes);
            } else {
                ASSERT_FALSE(decoded);
                EXPECT_NE(decoded.error().find<Corrupt>(), nullptr);
            }
        }
    }
}

// Hands the object over in small pieces and counts what it handed.
class PieceSource final : public DownloadSource {
public:
    explicit PieceSource(std::string object) : object_(std::move(object)) {}

    Result<std::string> fetch(std::string_view, const FetchBounds& = {}) const override { return object_; }
    Result<void> fetch_into(std::string_view, BodySink& sink, const FetchBounds& = {}) const override {
        sink.restart();
        for (std::size_t at = 0; at < object_.size(); at += piece) {
            // Counted before the write, so the piece that gets refused is included. The last piece
            // may be shorter than the others.
            handed += std::min(piece, object_.size() - at);
            // A refusal by the sink returns from here at once and no further piece is handed over.
            TRY(sink.write(std::string_view(object_).substr(at, piece)));
        }
        return {};
    }

    static constexpr std::size_t piece = 16384;
    // Mutable because fetch_into is const in the interface.
    mutable std::size_t handed = 0;

private:
    std::string object_;
};

TEST(ChunkDecoder, StreamedBodyIsRefusedOnceItPassesTheDeclaredSize) {
    // 16 MiB of noise that does not compress, declared as 64 KiB: the
    // refusal comes within a block of the bound, not at the body's end.
    std::string noise = studio::xorshift_bytes(9, 16u << 20);
    PieceSource source(compress(noise));
    ChunkDecoder decoder;
    // The declared chunk is the beginning of the noise, so the first 64 KiB match the key and only
    // the surplus is wrong.
    std::string_view declared = std::string_view(noise).substr(0, 64u << 10);
    auto decoded = decoder.download(source, sha256_hex(declared), declared.size());
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().find<Corrupt>(), nullptr);
    // Fewer than 64 pieces of 16 KiB, where the whole body would take more than a thousand.
    EXPECT_LT(source.handed, 1u << 20);

    // Over the storage double: one request, not tried again.
    DownloadFixture fixture(1);
    // Declared as 8192 bytes but expands to 256 MiB.
    fixture.put_object(0, compressed_zeros(256u << 20));
    auto fetched = download_chunk(*fixture.source, fixture.chunks[0].key, fixture.chunks[0].bytes.size());
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().display(), "a downloaded part did not check out");
    EXPECT_EQ(fixture.storage.count(fixture.remote(0)).requests, 1u);
}

TEST(DownloadChunk, KeyThatIsNoDigestIsRefusedBeforeAnyRequest) {
    DownloadFixture fixture(1);
    // A key becomes part of a file path and of a remote name, so it must be 64 lowercase hex
    // digits. The last two have the right length and fail on their characters alone: upper case,
    // and a path separator.
    const std::vector<std::string> keys = {"", "a", "../../../../etc/passwd", std::string(64, 'A'),
                                           std::string(63, 'a') + "/"};
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        auto fetched = download_chunk(*fixture.source, key, 1);
        ASSERT_FALSE(fetched);
        EXPECT_NE(fetched.error().find<Corrupt>(), nullptr);
        // The store checks the key itself and does not count on the download having done so.
        EXPECT_FALSE(store_chunk(fixture.store, key, "x"));
    }
    EXPECT_EQ(fixture.storage.total().requests, 0u);
}

TEST(DownloadChunk, SourceErrorComesBackUnchanged) {
    DownloadFixture fixture(1);
    fixture.storage.add_fault(fixture.remote(0), Fault::server_error(503), 4);
    auto fetched = download_chunk(*fixture.source, fixture.chunks[0].key, fixture.chunks[0].bytes.size());
    ASSERT_FALSE(fetched);
    // The text names the full object address and the HTTP status, so a server failure is not
    // reported as a damaged part.
    EXPECT_EQ(fetched.error().display(), "download " + fixture.storage.url(fixture.server) + "/" + fixture.remote(0) +
                                             " failed: HTTP 503 Service Unavailable");
}

TEST(ChunkStoreWrite, FetchReplacesWhatTheStoreHeldUnderTheKey) {
    DownloadFixture fixture(2);
    // A damaged copy under the key and a left-over part from a crash.
    write_test_file(fixture.store / fixture.chunks[0].key, "damaged");
    write_test_file(fixture.store / (fixture.chunks[0].key + ".part"), "half");
    auto bytes = download_chunk(*fixture.source, fixture.chunks[0].key, fixture.chunks[0].bytes.size());
    ASSERT_TRUE(bytes) << bytes.error().display();
    auto stored = store_chunk(fixture.store, fixture.chunks[0].key, *bytes);
    ASSERT_TRUE(stored) << stored.error().display();
    EXPECT_EQ(*stored, fixture.store / fixture.chunks[0].key);
    EXPECT_TRUE(fixture.is_stored(0));
    EXPECT_FALSE(fs::exists(fixture.store / (fixture.chunks[0].key + ".part")));

    // A store that cannot be written: the error ends the download.
    fs::remove_all(fixture.store);
    // A plain file where the folder should be makes the write fail whatever rights the test runs
    // with.
    write_test_file(fixture.store, "not a folder");
    InstallRun run;
    run.changed = {fixture.file("a", {1})};
    auto failed = download_chunks(run, fixture.context());
    ASSERT_FALSE(failed);
    // The bytes were good and the disk was not, so this must be a system error and not Corrupt.
    EXPECT_NE(failed.error().find<platform::SystemError>(), nullptr);
}

TEST(ChunkStoreRemoval, TakesEverythingInsideAndNothingOutside) {
    TempDir temp;
    fs::path store = temp / "game" / ".launcher" / "chunks";
    fs::path outside = temp / "outside";
    write_test_file(outside / "kept.bin", "kept");
    // Enough files for several threads, a left-over part, a folder and links.
    for (int i = 0; i < 200; ++i) write_test_file(store / sha256_hex(std::to_string(i)), std::to_string(i));
    write_test_file(store / (sha256_hex("x") + ".part"), "half");
    write_test_file(store / "odd" / "deeper" / "file", "odd");
    // Removal has to delete the links themselves. Following either one would take kept.bin, which
    // the check below would notice.
    fs::create_symlink(outside / "kept.bin", store / "file-link");
    fs::create_directory_symlink(outside, store / "folder-link");

    remove_chunk_store(store);
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(store)));
    EXPECT_EQ(read_test_file(outside / "kept.bin"), "kept");
    EXPECT_TRUE(fs::exists(temp / "game" / ".launcher"));

    // No store at all is no failure.
    remove_chunk_store(store);
    EXPECT_FALSE(fs::exists(fs::symlink_status(store)));
}

TEST(ChunkDownloads, CancelBeforeAnyFetchEndsAtOnce) {
    DownloadFixture fixture(10);
    // Set before the call, so the phase sees it before its first request.
    fixture.control.cancel = true;
    InstallRun run;
    run.changed = {fixture.file("a", range(0, 10))};
    auto failed = download_chunks(run, fixture.context());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find<Cancelled>(), nullptr);
    EXPECT_EQ(fixture.storage.total().requests, 0u);
    EXPECT_EQ(fixture.reports.size(), 1u);  // only the opening report
}

TEST(ChunkDownloads, PauseLetsRunningFetchesFinishAndStartsNoNewOne) {
    DownloadFixture fixture(40);
    fixture.storage.set_latency(100ms);
    InstallRun run;
    run.changed = {fixture.file("a", range(0, 40))};
    // Paused as soon as the first chunk is stored.
    ProgressCallback pause_on_first = [&](InstallProgress report) {
        // The opening report has zero done bytes and must not pause, or no chunk would ever be
        // fetched.
        if (report.counts.done_bytes > 0) fixture.control.paused = true;
        fixture.progress(std::move(report));
    };
    // Built by hand because context() would pass the fixture's own callback in place of the
    // pausing one.
    DownloadContext context{*fixture.source,  fixture.control, pause_on_first,
                            fixture.manifest, fixture.store,   fixture.downloaded};
    // Filled by the phase thread and read only after the join. It stays empty until
    // download_chunks has returned.
    std::optional<Result<DownloadTotals>> result;
    std::jthread phase([&] { result.emplace(download_chunks(run, context)); });

    // Polls for up to ten seconds and then gives false, so a condition that never comes true fails
    // the test instead of hanging here.
    auto wait_until = [](auto condition) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    ASSERT_TRUE(wait_until([&] { return fixture.control.paused.load(); }));
    // The fetches under way when the pause came end and are stored; at most
    // eight can have been under way.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(wait_until([&] { return fixture.storage.in_flight() == 0; }));
    auto requests_paused = fixture.storage.total().requests;
    EXPECT_LE(requests_paused, 8u);
    // Five times the latency: a fetch started in spite of the pause would show up as a new
    // request.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(fixture.storage.total().requests, requests_paused);
    std::size_t stored = 0;
    for (std::size_t i = 0; i < 40; ++i) stored += fixture.is_stored(i) ? 1 : 0;
    // One stored chunk for each request: the pause cut none of the running fetches short.
    EXPECT_EQ(stored, requests_paused);

    // Lifted: the rest follow; paused again and cancelled: it ends as Cancelled.
    fixture.control.paused = false;
    ASSERT_TRUE(wait_until([&] { return fixture.storage.total().requests > requests_paused; }));
    // The callback pauses again at the next stored chunk, so the cancel may arrive while the phase
    // is waiting and has to end that wait too.
    fixture.control.cancel = true;
    phase.join();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_NE(result->error().find<Cancelled>(), nullptr);
    // The cancel cuts the fetches under way short: they store nothing.
    stored = 0;
    for (std::size_t i = 0; i < 40; ++i) stored += fixture.is_stored(i) ? 1 : 0;
    EXPECT_LE(stored, fixture.storage.total().requests);
    EXPECT_LT(stored, 40u);
}

TEST(ChunkDownloads, BandwidthLimitHoldsTheAverageFromThePhaseStart) {
    struct Case {
        const char* name;
        // Bytes per second; 0 means no limit.
        std::uint64_t limit_at_start;
        std::uint64_t limit_later;  // set once this many chunks are stored
        // With 0 the switch never happens, as the count is already 1 when first compared.
        std::size_t switch_after;
    };
    const std::vector<Case> cases = {
        {"limited throughout", 200'000, 200'000, 0},
        // Those after the change wait for every byte since the start, not only their own.
        {"limit set midway", 0, 200'000, 5},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Chunks of 8000 to 8019 bytes, 160190 in all, which take about 0.80 s at 200000 bytes per
        // second.
        DownloadFixture fixture(20, 8000);
        fixture.control.bandwidth_limit = each.limit_at_start;
        InstallRun run;
        run.changed = {fixture.file("a", range(0, 20))};
        std::size_t stored = 0;
        ProgressCallback switching = [&](InstallProgress report) {
            // The opening report is left out of the count, so the change comes with the fifth
            // stored chunk.
            if (report.counts.done_bytes > 0 && ++stored == each.switch_after) {
                fixture.control.bandwidth_limit = each.limit_later;
            }
            fixture.progress(std::move(report));
        };
        DownloadContext context{*fixture.source,  fixture.control, switching,
                                fixture.manifest, fixture.store,   fixture.downloaded};
        auto totals = download_chunks(run, context);
        ASSERT_TRUE(totals) << totals.error().display();
        // The opening report marks the start of the phase, and the times below are measured from
        // it.
        auto start = fixture.reports.front().first;
        auto seconds_since = [&](std::size_t i) {
            return std::chrono::duration<double>(fixture.reports[i].first - start).count();
        };
        if (each.switch_after == 0) {
            // The n-th chunk stored is stored no earlier than n chunks take at the limit.
            for (std::size_t i = 1; i < fixture.reports.size(); ++i) {
                // With 40000 bytes done, due is 0.2 s. The allowance is the largest chunk, 8019
                // bytes or about 0.04 s, so the first chunk is in effect unchecked and the bound
                // counts from the second on.
                double due = static_cast<double>(fixture.reports[i].second.done_bytes) / each.limit_at_start;
                // Chunks stored at once may report in either order, so allow one chunk.
                EXPECT_GE(seconds_since(i), due - 8019.0 / each.limit_at_start) << i;
            }
        }
        // In the second case this tells the two ways of counting apart. Holding back only the 15
        // chunks after the change would end after about 0.60 s, below the 0.76 s required here.
        double due = static_cast<double>(totals->download_total) / each.limit_later;
        EXPECT_GE(seconds_since(fixture.reports.size() - 1), due - 8019.0 / each.limit_later);
        // Two seconds of slack for a slow machine, while still catching a limit that holds back
        // far too much.
        EXPECT_LT(seconds_since(fixture.reports.size() - 1), due + 2.0);
    }
}

}  // namespace
}  // namespace mirelo
