#include "install/patch.h"

#include <zstd.h>

#include <memory>
#include <vector>

#include "crypto/sha256.h"
#include "platform/fs.h"
#include "platform/memory.h"

namespace mirelo {

namespace {

constexpr std::size_t output_step = 8192;
constexpr std::size_t hash_block = 1'048'576;

struct FreeDecoder {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

CoreError zstd_error(std::size_t code) { return CoreError::message(ZSTD_getErrorName(code)); }

Result<void> reference_old_file(ZSTD_DCtx* decoder, std::string_view old_bytes) {
    // A plain prefix is taken as raw content.
    std::size_t result = ZSTD_DCtx_refPrefix(decoder, old_bytes.data(), old_bytes.size());
    if (ZSTD_isError(result)) return std::unexpected(zstd_error(result));
    return {};
}

}  // namespace

Result<void> apply_patch(const std::filesystem::path& old_path, std::string_view patch,
                         const std::filesystem::path& new_path) {
    // Mapped rather than read: the decoder only looks back into it, and the
    // page cache holds it already.
    auto old_file = TRY(platform::MappedFile::open(old_path));
    std::string_view old_bytes = old_file.bytes();
    TRY(platform::create_directories(new_path.parent_path()));

    std::unique_ptr<ZSTD_DCtx, FreeDecoder> decoder(ZSTD_createDCtx());
    if (!decoder) return std::unexpected(CoreError::message("cannot create a zstd decoder"));
    TRY(reference_old_file(decoder.get(), old_bytes));
    std::size_t set = ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax, 31);
    if (ZSTD_isError(set)) return std::unexpected(zstd_error(set));

    auto out = TRY(platform::FileWriter::create(new_path));
    std::vector<char> buffer(output_step);
    ZSTD_inBuffer input{patch.data(), patch.size(), 0};
    bool is_frame_complete = false;
    while (true) {
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        std::size_t result = ZSTD_decompressStream(decoder.get(), &output, &input);
        if (ZSTD_isError(result)) return std::unexpected(zstd_error(result));
        TRY(out.write(std::string_view(buffer.data(), output.pos)));
        if (result == 0) {
            is_frame_complete = true;
            if (input.pos == input.size) break;
            // The prefix serves one frame; a following frame gets it again.
            TRY(reference_old_file(decoder.get(), old_bytes));
            continue;
        }
        is_frame_complete = false;
        // A step that filled the buffer may hold more output back.
        if (input.pos == input.size && output.pos < output.size) break;
    }
    if (!is_frame_complete) return std::unexpected(CoreError::message("incomplete frame"));
    TRY(out.close());
    return {};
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
