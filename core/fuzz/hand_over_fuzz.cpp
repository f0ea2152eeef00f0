// Feeds every input to the reader of the message a later start of the desktop
// program hands to the running one. What it accepts must be exactly what the
// writer would have written, and what the writer writes must read back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "deep_link.h"
#include "hand_over.h"
#include "json/writer.h"

namespace {

using namespace mirelo;
using desktop::SecondStart;

[[noreturn]] void fail(std::string_view what, std::string_view bytes) {
    std::fprintf(stderr, "hand_over_fuzz: %.*s\n  bytes: %s\n", static_cast<int>(what.size()), what.data(),
                 json::to_compact_string(replace_invalid_utf8(bytes)).c_str());
    std::abort();
}

void check_message(std::string_view input) {
    auto start = desktop::decode_second_start(input);
    if (!start) return;
    if (desktop::encode_second_start(*start) != input) fail("a message the writer would not write was accepted", input);
    // The running program looks for a link among the arguments.
    for (const auto& argument : start->arguments) (void)parse_deep_link(argument);
}

// The input's lines as a start: its working folder, then its arguments.
void check_written(std::string_view input) {
    SecondStart start;
    std::string* text = &start.working_folder;
    for (char c : input) {
        if (c == '\n') {
            text = &start.arguments.emplace_back();
        } else {
            text->push_back(c);
        }
    }
    std::string bytes = desktop::encode_second_start(start);
    auto again = desktop::decode_second_start(bytes);
    if (!again || *again != start) fail("a written message does not read back", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check_message(input);
    check_written(input);
    return 0;
}
