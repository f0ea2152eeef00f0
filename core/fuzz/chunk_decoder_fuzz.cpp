// Feeds every input to the chunk decoder as a chunk the download host sent:
// three bytes of declared size (the low 22 bits), one that says how the body
// arrives, then the body. A plain zstd stream decoder, stopped one byte past
// the declared size, tells what the body holds: the chunk decoder may accept
// only a body that holds exactly the declared size, and must then give those
// bytes, however far the body would expand. It may refuse more than the plain
// decoder (a frame that lies about its size, a window too large), but never
// a body the encoder made: the body's bytes, compressed with and without
// their size in the frame, must come back. Each is decoded fresh, by a
// decoder kept from earlier chunks, and fed in pieces with a restart between.

#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/sha256.h"
#include "install/chunk_decoder.h"
#include "try.h"

namespace {

using namespace mirelo;

constexpr std::size_t header_size = 4;

[[noreturn]] void fail(std::string_view what, std::uint64_t size) {
    std::fprintf(stderr, "chunk_decoder_fuzz: %.*s (declared size %llu)\n", static_cast<int>(what.size()), what.data(),
                 static_cast<unsigned long long>(size));
    std::abort();
}

struct FreeDecoder {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

struct Reference {
    std::string bytes;
    bool is_chunk = false;  // every frame closed, and exactly the declared size
};

// What a plain streaming decode makes of `body`, at most `size` + 1 bytes.
Reference reference_decode(std::string_view body, std::size_t size) {
    static std::unique_ptr<ZSTD_DCtx, FreeDecoder> decoder(ZSTD_createDCtx());
    static std::vector<char> buffer;
    if (buffer.size() < size + 1) buffer.resize(size + 1);
    ZSTD_DCtx_reset(decoder.get(), ZSTD_reset_session_only);
    ZSTD_inBuffer input{body.data(), body.size(), 0};
    ZSTD_outBuffer output{buffer.data(), size + 1, 0};
    std::size_t pending = 1;
    while (output.pos <= size && (input.pos < input.size || pending != 0)) {
        std::size_t read = input.pos;
        std::size_t made = output.pos;
        pending = ZSTD_decompressStream(decoder.get(), &output, &input);
        if (ZSTD_isError(pending)) {
            output.pos = size + 1;
            break;
        }
        if (input.pos == read && output.pos == made) break;
    }
    Reference reference;
    reference.is_chunk = !body.empty() && output.pos == size && pending == 0 && input.pos == input.size;
    reference.bytes.assign(buffer.data(), std::min(output.pos, size));
    return reference;
}

// Hands the body over in pieces of a size the input chooses; with the low
// bit set, a first attempt breaks off halfway and the source starts again.
class PieceSource final : public DownloadSource {
public:
    PieceSource(std::string_view body, unsigned char how) : body_(body), how_(how) {}

    Result<std::string> fetch(std::string_view, const FetchBounds&) const override { return std::string(body_); }

    // The reply's bound is left to the decoder, whose own bound is what this tries.
    Result<void> fetch_into(std::string_view, BodySink& sink, const FetchBounds&) const override {
        std::size_t piece = (how_ >> 1) * 37 + 1;
        sink.restart();
        if ((how_ & 1) != 0) {
            TRY(sink.write(body_.substr(0, body_.size() / 2)));
            sink.restart();
        }
        for (std::size_t at = 0; at < body_.size(); at += piece) TRY(sink.write(body_.substr(at, piece)));
        return {};
    }

private:
    std::string_view body_;
    unsigned char how_;
};

// An arbitrary body: accepted only as exactly what it holds.
template <class Bytes>
void check_body(const Result<Bytes>& decoded, const Reference& reference, std::uint64_t size, std::string_view way) {
    if (!decoded) return;
    if (!reference.is_chunk) fail(std::string(way) + ": accepted a body that is no chunk of its size", size);
    if (std::string_view(*decoded) != reference.bytes) fail(std::string(way) + ": decoded other bytes", size);
}

// A body the encoder made of `content`.
template <class Bytes>
void check_made(const Result<Bytes>& decoded, std::string_view content, std::string_view way) {
    if (!decoded) fail(std::string(way) + ": refused a chunk the encoder made", content.size());
    if (std::string_view(*decoded) != content) fail(std::string(way) + ": decoded other bytes", content.size());
}

struct FreeEncoder {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// `content` compressed at a level `how` chooses, the size in the frame or not.
std::string encode(std::string_view content, unsigned char how, bool with_size) {
    static std::unique_ptr<ZSTD_CCtx, FreeEncoder> encoder(ZSTD_createCCtx());
    ZSTD_CCtx_reset(encoder.get(), ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_compressionLevel, how % 9 + 1);
    ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_checksumFlag, (how >> 4) & 1);
    ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_contentSizeFlag, with_size ? 1 : 0);
    std::string body(ZSTD_compressBound(content.size()), '\0');
    ZSTD_outBuffer output{body.data(), body.size(), 0};
    ZSTD_inBuffer input{content.data(), content.size(), 0};
    // Without the size, the encoder takes the content as a stream before it
    // is told the end, so it cannot know the size.
    std::size_t left = 0;
    if (!with_size) left = ZSTD_compressStream2(encoder.get(), &output, &input, ZSTD_e_continue);
    while (!ZSTD_isError(left)) {
        left = ZSTD_compressStream2(encoder.get(), &output, &input, ZSTD_e_end);
        if (left == 0) break;
    }
    if (ZSTD_isError(left)) fail("the encoder failed", content.size());
    body.resize(output.pos);
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return 0;
    // Below 4 MiB, the most the chunker cuts.
    std::uint64_t declared = (std::uint64_t{data[0] & 0x3Fu} << 16) | (std::uint64_t{data[1]} << 8) | data[2];
    unsigned char how = data[3];
    std::string_view body(reinterpret_cast<const char*>(data) + header_size, size - header_size);

    Reference reference = reference_decode(body, static_cast<std::size_t>(declared));
    std::string key = sha256_hex(reference.bytes);
    // A worker keeps its decoder, and its buffer, from chunk to chunk.
    static ChunkDecoder kept;
    check_body(decode_chunk(body, key, declared), reference, declared, "fresh");
    check_body(kept.decode(body, key, declared), reference, declared, "kept");
    check_body(kept.download(PieceSource(body, how), key, declared), reference, declared, "in pieces");

    std::string content_key = sha256_hex(body);
    for (bool with_size : {true, false}) {
        std::string made = encode(body, how, with_size);
        check_made(decode_chunk(made, content_key, body.size()), body, "fresh, made");
        check_made(kept.decode(made, content_key, body.size()), body, "kept, made");
        check_made(kept.download(PieceSource(made, how), content_key, body.size()), body, "in pieces, made");
        // One byte less declared is a chunk too large: the bound must hold.
        if (!body.empty() && kept.decode(made, sha256_hex(body.substr(1)), body.size() - 1)) {
            fail("accepted a chunk larger than declared", body.size());
        }
    }
    return 0;
}
