/*
 * Lays out a chain of error messages, outermost first, as one text.
 */
#include "error_report.h"

#include <fmt/format.h>

#include <string_view>

namespace mirelo::cli {

namespace {

// A message's further lines line up under its first.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
    std::size_t start = 0;
    // Text that ends in a line feed still gets a last line holding just the indent.
    while (true) {
        auto end = text.find('\n', start);
        out.append(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out += '\n';
        out.append(indent);
        start = end + 1;
    }
}

}  // namespace

std::string error_report(const std::vector<std::string>& chain) {
    std::string out = "Error: ";
    // An empty chain gives "Error: " and the line feed alone.
    if (!chain.empty()) out += chain.front();
    if (chain.size() == 2) {
        out += "\n\nCaused by:\n    ";
        append_indented(out, chain[1], "    ");
    } else if (chain.size() > 2) {
        out += "\n\nCaused by:";
        for (std::size_t index = 1; index < chain.size(); ++index) {
            // Five columns for the number, a colon and a blank make seven, the width of the indent
            // passed below.
            out += fmt::format("\n{:>5}: ", index - 1);
            append_indented(out, chain[index], "       ");
        }
    }
    out += '\n';
    return out;
}

std::string error_report(const CoreError& error) { return error_report(error.cause_texts()); }

}  // namespace mirelo::cli
