// Reads every input as each kind of document the launcher takes in, and checks
// that what reads is written back in a form that reads to the same thing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "product/product.h"
#include "records/catalogue.h"
#include "records/envelope.h"
#include "records/manifest.h"
#include "records/settings.h"

namespace {

using namespace mirelo;

// Counted as depth_of counts: a scalar is 0 and each enclosing array or object adds one. A value
// with 127 containers inside one another passes, one with 128 aborts the run.
constexpr int max_depth = 127;

// Aborting is what makes libFuzzer keep the input as a crash; returning would let the run go on as
// if the check had passed. The text is printed as a JSON string, so line breaks in it stay on one
// line.
[[noreturn]] void fail(std::string_view what, std::string_view text) {
    std::fprintf(stderr, "json_reader_fuzz: %.*s\n  text: %s\n", static_cast<int>(what.size()), what.data(),
                 json::to_compact_string(text).c_str());
    std::abort();
}

// An empty container still counts, since deepest stays 0 and one is added: [] gives 1 and
// {"a":[1]} gives 2.
int depth_of(const json::Value& value) {
    int deepest = 0;
    if (const auto* array = value.as_array()) {
        for (const auto& item : *array) deepest = std::max(deepest, depth_of(item));
        return deepest + 1;
    }
    if (const auto* object = value.as_object()) {
        for (const auto& [key, member] : *object) deepest = std::max(deepest, depth_of(member));
        return deepest + 1;
    }
    return 0;
}

// A failure must say where it happened, inside the text it read.
template <class T>
void check_failure(const json::Parsed<T>& result, std::string_view text, std::string_view kind) {
    if (result) return;
    const json::Error& error = result.error();
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    // The column is held only against the size of the whole text, a loose bound that works without
    // finding where the error's line begins.
    if (error.line == 0 || error.line > lines || error.column > text.size() || error.message.empty()) {
        fail(std::string(kind) + " error without a sound position: " + error.text(), text);
    }
}

// Writes the value in both styles and reads each text back.
void check_value(const json::Value& value, std::string_view input) {
    if (depth_of(value) > max_depth) fail("a value deeper than the limit was read", input);
    for (json::Style style : {json::Style::compact, json::Style::pretty}) {
        std::string text = json::to_text(value, style);
        auto again = json::read_document<json::Value>(text);
        if (!again) fail("written value does not read back: " + again.error().text(), text);
        if (*again != value) fail("written value reads back different: " + again->debug(), text);
        // Two values that compare equal could still be written differently, so the second text is
        // compared byte for byte with the first.
        if (json::to_text(*again, style) != text) fail("value written twice gives two texts", text);
    }
}

void check_manifest(const Manifest& manifest) {
    for (json::Style style : {json::Style::compact, json::Style::pretty}) {
        std::string text = json::write_document(manifest, style);
        auto again = json::read_document<Manifest>(text);
        if (!again) fail("written manifest does not read back: " + again.error().text(), text);
        if (*again != manifest) fail("written manifest reads back different", text);
    }
}

void check_settings(const Settings& settings, std::string_view input) {
    auto text = settings_to_json(settings);
    // Writing settings can itself fail, and then there is no written text to show, so the report
    // carries the original input.
    if (!text) fail("settings that read do not write: " + text.error().display(), input);
    auto again = parse_settings(*text);
    if (!again) fail("written settings do not read back: " + again.error().text(), *text);
    if (*again != settings) fail("written settings read back different", *text);
}

void check_envelope(const Envelope& envelope) {
    std::string text = write_envelope(envelope);
    auto again = read_envelope(text);
    if (!again) fail("written envelope does not read back: " + again.error().text(), text);
    if (*again != envelope) fail("written envelope reads back different", text);
}

// Records without an equality compare through their JSON values.
template <class T, class ReadFunction>
void check_through_values(const T& record, ReadFunction read_again, std::string_view kind) {
    // One style is enough to compare meaning here; the record is turned into a JSON value on both
    // sides, so a difference in a field that to_value leaves out would not show.
    std::string text = json::write_document(record, json::Style::compact);
    auto again = read_again(text);
    std::string what = "written " + std::string(kind);
    if (!again) fail(what + " does not read back: " + again.error().text(), text);
    if (json::to_value(*again) != json::to_value(record)) fail(what + " reads back different", text);
}

// Errors a full read gives for well-formed JSON whose meaning it refuses; a
// skipped value lets them pass.
bool is_meaning_error(const json::Error& error) {
    // The messages are matched word for word. Rewording one in the reader without changing it here
    // makes compare_with_syntax abort on inputs where the two checks rightly differ.
    return error.message == "lone leading surrogate in hex escape" || error.message == "unexpected end of hex escape" ||
           error.message == "number out of range";
}

// The syntax check that skipped values get, over the whole text.
json::Parsed<void> check_syntax(std::string_view input) {
    json::Reader reader(input);
    auto skipped = reader.skip_value();
    if (!skipped) return skipped;
    // skip_value ends after one value, so this step brings in the rest of the text: in "1 2" the
    // skip alone would be content with the 1.
    return reader.finish();
}

// A full read is the syntax check plus meaning: it refuses whatever the check
// refuses, and where it refuses for syntax, the check gives the same error.
void compare_with_syntax(const json::Parsed<json::Value>& value, const json::Parsed<void>& syntax,
                         std::string_view input) {
    // This has to come before the early return below, which also leaves when a value was read.
    if (value && !syntax) fail("a value read from text that fails the syntax check: " + syntax.error().text(), input);
    // After a meaning error nothing more can be compared: the read stopped at that point, while
    // the syntax check went on and may have met a different error further along, such as a missing
    // bracket after a number out of range.
    if (value || is_meaning_error(value.error())) return;
    if (syntax) fail("the syntax check passed text a read refuses: " + value.error().text(), input);
    // Both have refused by now, and for syntax, so the errors themselves must be equal.
    if (syntax.error() != value.error()) {
        fail("the syntax check and a read refuse differently: " + syntax.error().text() + " / " + value.error().text(),
             input);
    }
}

}  // namespace

// Each reader gets the same bytes on its own, and its result is checked before the next one runs.
// The results stay in scope because the last check compares all the records with the syntax
// result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view borrows libFuzzer's buffer, which has no terminating zero and lasts only for this
    // call.
    std::string_view input(reinterpret_cast<const char*>(data), size);

    auto value = json::read_document<json::Value>(input);
    check_failure(value, input, "value");
    if (value) check_value(*value, input);

    auto syntax = check_syntax(input);
    check_failure(syntax, input, "syntax");
    compare_with_syntax(value, syntax, input);

    auto manifest = json::read_document<Manifest>(input);
    check_failure(manifest, input, "manifest");
    if (manifest) check_manifest(*manifest);

    auto settings = parse_settings(input);
    check_failure(settings, input, "settings");
    if (settings) check_settings(*settings, input);

    auto envelope = read_envelope(input);
    check_failure(envelope, input, "envelope");
    if (envelope) check_envelope(*envelope);

    auto catalogue = read_catalogue(input);
    check_failure(catalogue, input, "catalogue");
    if (catalogue) check_through_values(*catalogue, read_catalogue, "catalogue");

    auto product = read_product(input);
    check_failure(product, input, "product");
    if (product) check_through_values(*product, read_product, "product");

    // Records skip unknown keys' values, so they are held to the syntax check.
    if (!syntax && (manifest || settings || envelope || catalogue || product)) {
        // The rule holds in one direction only. Well-formed JSON such as [] may be refused by the
        // records for its shape, but one record accepting malformed text is already a failure.
        fail("a record read from text that fails the syntax check: " + syntax.error().text(), input);
    }
    return 0;
}
