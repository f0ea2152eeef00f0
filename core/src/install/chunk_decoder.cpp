#include "install/chunk_decoder.h"

#define ZSTD_STATIC_LINKING_ONLY  // for the stable output buffer
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "crypto/sha256.h"
#include "platform/memory.h"

namespace mirelo {

namespace {

struct FreeDecoder {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

CoreError bad_part() { return CoreError(Corrupt{"a downloaded part"}); }

}  // namespace

bool is_chunk_key(std::string_view key) {
    return key.size() == 64 &&
           std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string remote_chunk_key(std::string_view key) {
    return "chunks/" + std::string(key.substr(0, 2)) + "/" + std::string(key) + ".zst";
}

// Decodes into a buffer of exactly the chunk's declared size, which zstd
// fills directly: output that would pass the size finds no room and fails at
// once, however far the frame would expand.
class ChunkDecoder::State final : public BodySink {
public:
    State() : decoder_(ZSTD_createDCtx()) {
        if (decoder_ && ZSTD_isError(ZSTD_DCtx_setParameter(decoder_.get(), ZSTD_d_stableOutBuffer, 1))) {
            decoder_.reset();
        }
    }

    void reserve(std::uint64_t size) {
        // A page buffer always has room for one byte, so the output never
        // points nowhere.
        auto wanted = static_cast<std::size_t>(std::max<std::uint64_t>(size, 1));
        if (buffer_.size() < wanted) buffer_ = platform::PageBuffer(wanted);
    }

    Result<void> begin(std::uint64_t size) {
        if (!decoder_) return std::unexpected(CoreError::message("cannot create a zstd decoder"));
        reserve(size);
        size_ = static_cast<std::size_t>(size);
        restart();
        return {};
    }

    void restart() override {
        ZSTD_DCtx_reset(decoder_.get(), ZSTD_reset_session_only);
        if (filled_ != 0) (void)hash_.finish_hex();
        filled_ = 0;
        pending_ = 1;
    }

    Result<void> write(std::string_view piece) override {
        ZSTD_inBuffer input{piece.data(), piece.size(), 0};
        while (input.pos < input.size) TRY(step(input));
        return {};
    }

    Result<std::string_view> finish(std::string_view key) {
        // What the decoder may still hold back once the input has ended.
        while (pending_ != 0) {
            ZSTD_inBuffer none{nullptr, 0, 0};
            std::size_t before = filled_;
            auto stepped = step(none);
            if (!stepped || filled_ == before) break;
        }
        std::string_view bytes(buffer_.data(), filled_);
        bool is_whole = pending_ == 0 && filled_ == size_;
        std::string digest = hash_.finish_hex();
        filled_ = 0;
        if (!is_whole || digest != key) return std::unexpected(bad_part());
        return bytes;
    }

private:
    Result<void> step(ZSTD_inBuffer& input) {
        // The same buffer and size every time, as the stable output asks.
        ZSTD_outBuffer output{buffer_.data(), size_, filled_};
        std::size_t consumed = input.pos;
        pending_ = ZSTD_decompressStream(decoder_.get(), &output, &input);
        if (ZSTD_isError(pending_)) return std::unexpected(bad_part());
        if (output.pos != filled_) {
            hash_.update(std::string_view(buffer_.data() + filled_, output.pos - filled_));
            filled_ = output.pos;
        } else if (input.pos == consumed && input.size != input.pos) {
            // No room for what the frame still holds.
            return std::unexpected(bad_part());
        }
        return {};
    }

    std::unique_ptr<ZSTD_DCtx, FreeDecoder> decoder_;
    platform::PageBuffer buffer_;
    std::size_t size_ = 0;
    std::size_t filled_ = 0;
    // Non-zero while a frame is open.
    std::size_t pending_ = 1;
    Sha256 hash_;
};

ChunkDecoder::ChunkDecoder() : state_(std::make_unique<State>()) {}
ChunkDecoder::ChunkDecoder(ChunkDecoder&&) noexcept = default;
ChunkDecoder& ChunkDecoder::operator=(ChunkDecoder&&) noexcept = default;
ChunkDecoder::~ChunkDecoder() = default;

void ChunkDecoder::reserve(std::uint64_t size) { state_->reserve(size); }

Result<std::string_view> ChunkDecoder::download(const DownloadSource& source, std::string_view key, std::uint64_t size,
                                                const InstallControl* control) {
    if (!is_chunk_key(key)) return std::unexpected(bad_part());
    TRY(state_->begin(size));
    TRY(source.fetch_into(remote_chunk_key(key), *state_, {.max_bytes = chunk_object_bound(size), .control = control}));
    return state_->finish(key);
}

Result<std::string_view> ChunkDecoder::decode(std::string_view compressed, std::string_view key, std::uint64_t size) {
    TRY(state_->begin(size));
    const std::size_t input_step = ZSTD_DStreamInSize();
    for (std::size_t offset = 0; offset < compressed.size(); offset += input_step) {
        TRY(state_->write(compressed.substr(offset, input_step)));
    }
    return state_->finish(key);
}

Result<std::string> decode_chunk(std::string_view compressed, std::string_view key, std::uint64_t size) {
    ChunkDecoder decoder;
    return std::string(TRY(decoder.decode(compressed, key, size)));
}

std::uint64_t chunk_object_bound(std::uint64_t size) {
    // Room beyond one frame's bound for a skippable frame or a split frame's
    // extra headers, which a publisher may add.
    constexpr std::uint64_t frame_allowance = 4096;
    if (size > std::numeric_limits<std::size_t>::max() / 2) return std::numeric_limits<std::uint64_t>::max();
    return ZSTD_compressBound(static_cast<std::size_t>(size)) + frame_allowance;
}

}  // namespace mirelo
