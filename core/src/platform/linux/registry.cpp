#include "platform/registry.h"

#include <cerrno>
#include <filesystem>

#include "json/reader.h"
#include "json/record.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "try.h"

namespace mirelo::platform {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> store_path(std::string_view data_folder) {
    auto folder = config_folder();
    if (!folder) return std::nullopt;
    return *folder / data_folder / "registry.json";
}

// The whole store; a missing file, or one that does not hold a JSON
// object, is an empty one. Any other failure to read it is returned.
SysResult<json::Object> read_store(const fs::path& path) {
    auto text = read_file(path);
    if (!text) {
        if (text.error().code == ENOENT) return json::Object{};
        return std::unexpected(std::move(text).error());
    }
    auto value = json::read_document<json::Value>(*text);
    if (!value || !value->as_object()) return json::Object{};
    return std::move(*value->as_object());
}

}  // namespace

std::optional<std::string> read_registry_text(std::string_view data_folder, std::string_view key,
                                              std::string_view value_name) {
    auto path = store_path(data_folder);
    if (!path) return std::nullopt;
    auto store = read_store(*path).value_or(json::Object{});
    auto found_key = store.find(key);
    if (found_key == store.end() || !found_key->second.as_object()) return std::nullopt;
    const auto* value = found_key->second.find(value_name);
    if (!value || !value->as_string()) return std::nullopt;
    std::string text = *value->as_string();
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

SysResult<void> write_registry_texts(std::string_view data_folder, std::string_view key,
                                     const std::vector<std::pair<std::string, std::string>>& values) {
    auto path = store_path(data_folder);
    if (!path) {
        return std::unexpected(SystemError::from_kind("open registry", ErrorKind::not_found,
                                                      "no configuration folder for the registry values"));
    }
    for (const auto& [name, text] : values) {
        if (!json::is_valid_utf8(name) || !json::is_valid_utf8(text)) {
            return std::unexpected(SystemError::from_code("write registry", EILSEQ));
        }
    }
    // Other keys and values in the store are kept; a store that does not
    // parse is replaced, but one that cannot be read is left as it is, since
    // writing over it would drop the values it holds.
    auto store = TRY(read_store(*path));
    auto& entry = store[std::string(key)];
    if (!entry.as_object()) entry = json::Object{};
    for (const auto& [name, text] : values) (*entry.as_object())[name] = text;

    return write_file_atomic(*path, json::to_text(json::Value(std::move(store)), json::Style::pretty));
}

}  // namespace mirelo::platform
