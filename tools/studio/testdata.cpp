/*
 * Makes repeatable test bytes from a seed and edits small file trees held in memory. The edit
 * helpers take their input by value and return the changed copy, so a caller's first build stays
 * intact while a second one is derived from it; write_tree then puts such a tree on disk.
 */
#include "studio/testdata.h"

#include <fstream>
#include <stdexcept>

namespace mirelo::studio {

// A zero state stays zero through the shifts and the product, so seed 0 yields only zero bytes.
std::uint64_t XorshiftStream::next_word() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
}

void XorshiftStream::fill(std::span<char> out) {
    std::size_t index = 0;
    while (index < out.size()) {
        // Unused bytes of a word wait in pending_ for the next call, so filling 3 bytes and then 5
        // gives the same bytes as filling 8 at once.
        if (pending_count_ == 0) {
            pending_ = next_word();
            pending_count_ = 8;
        }
        out[index++] = static_cast<char>(pending_ & 0xff);
        pending_ >>= 8;
        --pending_count_;
    }
}

std::string xorshift_bytes(std::uint64_t seed, std::size_t size) {
    std::string bytes(size, '\0');
    XorshiftStream stream(seed);
    stream.fill(std::span<char>(bytes.data(), bytes.size()));
    return bytes;
}

std::string with_byte_changed(std::string bytes, std::size_t offset) {
    // XOR with a nonzero value changes the byte whatever it was, and a second call at that offset
    // restores it. An offset past the end throws std::out_of_range.
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x5a);
    return bytes;
}

std::string with_bytes_inserted(std::string bytes, std::size_t offset, std::string_view inserted) {
    bytes.insert(offset, inserted);
    return bytes;
}

TreeFiles with_file_removed(TreeFiles files, const std::string& path) {
    files.erase(path);
    return files;
}

TreeFiles with_file_added(TreeFiles files, const std::string& path, std::string bytes) {
    files[path] = std::move(bytes);
    return files;
}

TreeFiles with_file_renamed(TreeFiles files, const std::string& from, const std::string& to) {
    // Moving the map node changes the key without copying the file's bytes.
    auto node = files.extract(from);
    if (node.empty()) throw std::invalid_argument("no file " + from);
    node.key() = to;
    files.insert(std::move(node));
    return files;
}

void write_tree(const std::filesystem::path& folder, const TreeFiles& files) {
    // Files already in the folder but not named in `files` stay, so a second call can add to a
    // tree.
    for (const auto& [path, bytes] : files) {
        auto file = folder / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("write " + file.string());
    }
}

}  // namespace mirelo::studio
