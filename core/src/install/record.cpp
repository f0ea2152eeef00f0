/*
 * Reads and writes a game folder's install record as compact JSON, and builds the entries that
 * describe single files. Reading never reports failure, whereas writing and measuring a file pass
 * their errors on.
 */
#include "install/record.h"

#include "platform/atomic_file.h"
#include "platform/fs.h"

namespace mirelo {

std::filesystem::path install_index_path(const std::filesystem::path& folder) {
    return folder / ".launcher" / "install.json";
}

json::Parsed<InstallIndex> read_install_index_text(std::string_view text) {
    return json::read_document<InstallIndex>(text);
}

InstallIndex read_install_index(const std::filesystem::path& folder) {
    auto text = platform::read_file(install_index_path(folder));
    // A record that cannot be read or parsed gives the same empty index as a folder without one.
    if (!text) return {};
    auto index = read_install_index_text(*text);
    if (!index) return {};
    return std::move(*index);
}

std::string write_install_index_text(const InstallIndex& index) {
    json::Writer writer(json::Style::compact);
    json::write(writer, index);
    return writer.take();
}

Result<void> write_install_index(const std::filesystem::path& folder, const InstallIndex& index) {
    return platform::write_file_atomic(install_index_path(folder), write_install_index_text(index));
}

json::int128 record_mtime(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < 0) return 0;
    // Widened before multiplying, since 64 bits overflow beyond about 9.2 billion seconds; 2 s and
    // 5 ns give 2000000005.
    return json::int128{seconds} * 1'000'000'000 + nanoseconds;
}

// The digest is stored as given, not checked against the file.
Result<IndexedFile> indexed_file(const std::filesystem::path& file, std::string sha256) {
    auto size = TRY(platform::file_size(file));
    auto time = TRY(platform::last_write_time(file));
    return IndexedFile{size, record_mtime(time.seconds, time.nanoseconds), std::move(sha256)};
}

}  // namespace mirelo
