#pragma once

// The message a later start hands to the running program. Any process of
// this user may send one, so the reader takes no byte on trust.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo::desktop {

// What a start hands to the running program: its arguments (program path
// first) and its working folder.
struct SecondStart {
    std::vector<std::string> arguments;
    std::string working_folder;

    friend bool operator==(const SecondStart&, const SecondStart&) = default;
};

// The working folder and then each argument, every text as its length in
// four bytes, most significant first, and its bytes.
std::string encode_second_start(const SecondStart& start);

// The start `bytes` hold; none unless they are texts in that form, end to
// end, at least the working folder.
std::optional<SecondStart> decode_second_start(std::string_view bytes);

}  // namespace mirelo::desktop
