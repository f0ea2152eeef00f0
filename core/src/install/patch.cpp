#include "install/patch.h"

// The frame header, to size the output before decoding.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "crypto/sha256.h"
#include "platform/fs.h"
#include "platform/memory.h"

namespace mirelo {

namespace {

constexpr std::size_t output_step = 8192;
constexpr std::size_t hash_block = 1'048'576;
constexpr std::uint64_t largest_window = std::uint64_t{1} << 31;
// A patch is mostly references to the old file: a few KiB of it decode into
// MiB of output.
constexpr std::size_t input_step = 4096;
constexpr std::size_t release_step = 16 * 1'048'576;

struct FreeDecoder {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using Decoder = std::unique_ptr<ZSTD_DCtx, FreeDecoder>;

CoreError zstd_error(std::size_t code) { return CoreError::message(ZSTD_getErrorName(code)); }
CoreError zstd_error(ZSTD_ErrorCode code) { return CoreError::message(ZSTD_getErrorString(code)); }
CoreError incomplete_frame() { return CoreError::message("incomplete frame"); }

Result<void> reference_old_file(ZSTD_DCtx* decoder, std::string_view old_bytes) {
    // A plain prefix is taken as raw content.
    std::size_t result = ZSTD_DCtx_refPrefix(decoder, old_bytes.data(), old_bytes.size());
    if (ZSTD_isError(result)) return std::unexpected(zstd_error(result));
    return {};
}

struct Frame {
    std::string_view bytes;
    std::uint64_t content_size = 0;
    bool is_skippable = false;
};

// The patch's frames with the sizes their headers promise, or none when a
// frame does not say how large it decodes.
Result<std::optional<std::vector<Frame>>> list_frames(std::string_view patch) {
    if (patch.empty()) return std::unexpected(incomplete_frame());
    std::vector<Frame> frames;
    std::uint64_t total = 0;
    while (!patch.empty()) {
        std::size_t frame_size = ZSTD_findFrameCompressedSize(patch.data(), patch.size());
        if (ZSTD_isError(frame_size)) {
            if (ZSTD_getErrorCode(frame_size) == ZSTD_error_srcSize_wrong) return std::unexpected(incomplete_frame());
            return std::unexpected(zstd_error(frame_size));
        }
        Frame frame{patch.substr(0, frame_size)};
        patch.remove_prefix(frame_size);
        ZSTD_frameHeader header{};
        std::size_t read = ZSTD_getFrameHeader(&header, frame.bytes.data(), frame.bytes.size());
        if (ZSTD_isError(read)) return std::unexpected(zstd_error(read));
        if (read != 0) return std::unexpected(incomplete_frame());
        if (header.frameType == ZSTD_skippableFrame) {
            frame.is_skippable = true;
            frames.push_back(frame);
            continue;
        }
        if (header.windowSize > largest_window) {
            return std::unexpected(zstd_error(ZSTD_error_frameParameter_windowTooLarge));
        }
        if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) return std::nullopt;
        frame.content_size = header.frameContentSize;
        if (frame.content_size > std::numeric_limits<std::size_t>::max() - total) {
            return std::unexpected(zstd_error(ZSTD_error_frameParameter_unsupported));
        }
        total += frame.content_size;
        frames.push_back(frame);
    }
    return frames;
}

// Each frame straight into the new file's pages: with the whole output in
// place the decoder keeps no window of its own. Every few MiB of output the
// pages already touched, of the new file and of the old one, are let go of,
// so that what the process holds stays small however large the file; the
// decoder maps again the few it still looks back at.
Result<void> decode_in_place(ZSTD_DCtx* decoder, std::string_view old_bytes, const std::vector<Frame>& frames,
                             const std::filesystem::path& new_path) {
    std::uint64_t total = 0;
    for (const auto& frame : frames) total += frame.content_size;
    auto out = TRY(platform::MappedOutput::create(new_path, static_cast<std::size_t>(total)));
    std::size_t set = ZSTD_DCtx_setParameter(decoder, ZSTD_d_stableOutBuffer, 1);
    if (ZSTD_isError(set)) return std::unexpected(zstd_error(set));
    char* const start = out.bytes().data();
    char* at = start;
    for (const auto& frame : frames) {
        if (frame.is_skippable) continue;
        TRY(reference_old_file(decoder, old_bytes));
        auto size = static_cast<std::size_t>(frame.content_size);
        ZSTD_outBuffer output{at, size, 0};
        ZSTD_inBuffer input{frame.bytes.data(), 0, 0};
        std::size_t released_at = 0;
        while (true) {
            input.size = std::min(frame.bytes.size(), input.pos + input_step);
            std::size_t before = input.pos + output.pos;
            std::size_t result = ZSTD_decompressStream(decoder, &output, &input);
            if (ZSTD_isError(result)) return std::unexpected(zstd_error(result));
            if (result == 0) break;
            if (input.pos == frame.bytes.size() && input.pos + output.pos == before) {
                return std::unexpected(incomplete_frame());
            }
            if (output.pos - released_at >= release_step) {
                platform::release_pages(old_bytes);
                platform::release_pages({start, static_cast<std::size_t>(at - start) + output.pos});
                released_at = output.pos;
            }
        }
        if (output.pos != size) return std::unexpected(zstd_error(ZSTD_error_corruption_detected));
        at += size;
    }
    // The output is always a staged file, which must be on the disk before a
    // swap journal names it; a mapping's pages are only promised to the file
    // once they are synced.
    TRY(out.sync());
    TRY(out.close());
    return {};
}

// For frames of unknown size: the decoder's window then grows to the frame's
// window, up to 2 GiB.
Result<void> decode_streamed(ZSTD_DCtx* decoder, std::string_view old_bytes, std::string_view patch,
                             const std::filesystem::path& new_path) {
    TRY(reference_old_file(decoder, old_bytes));
    auto out = TRY(platform::FileWriter::create(new_path));
    std::vector<char> buffer(output_step);
    ZSTD_inBuffer input{patch.data(), patch.size(), 0};
    bool is_frame_complete = false;
    while (true) {
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        std::size_t result = ZSTD_decompressStream(decoder, &output, &input);
        if (ZSTD_isError(result)) return std::unexpected(zstd_error(result));
        TRY(out.write(std::string_view(buffer.data(), output.pos)));
        if (result == 0) {
            is_frame_complete = true;
            if (input.pos == input.size) break;
            // The prefix serves one frame; a following frame gets it again.
            TRY(reference_old_file(decoder, old_bytes));
            continue;
        }
        is_frame_complete = false;
        // A step that filled the buffer may hold more output back.
        if (input.pos == input.size && output.pos < output.size) break;
    }
    if (!is_frame_complete) return std::unexpected(incomplete_frame());
    TRY(out.sync_data());
    TRY(out.close());
    return {};
}

}  // namespace

Result<void> apply_patch(const std::filesystem::path& old_path, std::string_view patch,
                         const std::filesystem::path& new_path) {
    auto folder = new_path.parent_path();
    TRY(platform::create_directories(folder));
    // The installed file may change while it is decoded against (the game or
    // a tool of the player's writing to it), and a mapped file that shrinks
    // stops the process at the first read past its new end. A private copy
    // cannot shrink, lives in the page cache like the original, and shares
    // its blocks where the file system can.
    auto old_file = TRY(platform::MappedFile::open_copy(old_path, folder));
    std::string_view old_bytes = old_file.bytes();

    Decoder decoder(ZSTD_createDCtx());
    if (!decoder) return std::unexpected(CoreError::message("cannot create a zstd decoder"));
    std::size_t set = ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax, 31);
    if (ZSTD_isError(set)) return std::unexpected(zstd_error(set));
    auto frames = list_frames(patch);
    if (!frames) {
        // As a streamed decode would, the new file exists once decoding fails.
        auto out = TRY(platform::FileWriter::create(new_path));
        TRY(out.close());
        return std::unexpected(std::move(frames).error());
    }
    if (*frames) return decode_in_place(decoder.get(), old_bytes, **frames, new_path);
    return decode_streamed(decoder.get(), old_bytes, patch, new_path);
}

Result<std::string> file_sha256(const std::filesystem::path& path) {
    auto in = TRY(platform::FileReader::open(path));
    // Page-aligned and kept for the thread's next file: reads into a fresh
    // heap block that starts mid-page are several times slower in the kernel.
    thread_local platform::PageBuffer buffer(hash_block);
    Sha256 hash;
    while (true) {
        auto count = TRY(in.read(buffer.data(), buffer.size()));
        if (count == 0) break;
        hash.update(std::string_view(buffer.data(), count));
    }
    return hash.finish_hex();
}

std::filesystem::path chunk_store_dir(const std::filesystem::path& folder) { return folder / ".launcher" / "chunks"; }

}  // namespace mirelo
