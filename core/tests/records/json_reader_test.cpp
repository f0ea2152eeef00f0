/*
 * Pins how JSON is read and written down to the exact text: what is accepted, the wording and
 * place of each error, and the bytes that come out. The two larger reader tables name a record
 * type in each row through a small read function, so one loop can run rows over different types.
 * The JsonValue tests read a text and write it again, which checks both directions together. The
 * writer tests compare fixed output, and the string test also reads its own output back. Rewording
 * an error or moving its position means updating the rows here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/record.h"
#include "records/catalogue.h"
#include "records/envelope.h"
#include "records/manifest.h"
#include "records/settings.h"

namespace mirelo {
namespace {

// Reads `text` as one document of T and gives the error text, or "ok".
template <class T>
std::string outcome(const std::string& text) {
    // T alone selects the rules: 18446744073709551616 reads as a json::Value but is refused for
    // the u64 field bandwidth_limit of Settings.
    auto parsed = json::read_document<T>(text);
    return parsed ? "ok" : parsed.error().text();
}

// A depth of 2 gives [[]]. Nothing but brackets is written, so the n-th level opens at column n,
// and a depth error's column can be read as the level that was refused.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One row of a reader table. A row that should read has "ok" as its expected text, and any other
// expected text is the full error with its position.
struct ReadingCase {
    const char* name;
    // Type-erased, because outcome is a separate function for each record type and rows of several
    // types share a table.
    std::function<std::string(const std::string&)> read;
    // Owns its text rather than pointing at a literal, since the nesting rows build theirs at run
    // time.
    std::string text;
    std::string expected;
};

// Each of these constants points to one instantiation of outcome and gives the rows a short name
// for the type they read into.
const auto as_envelope = outcome<Envelope>;
const auto as_settings = outcome<Settings>;
const auto as_window = outcome<WindowPlace>;
const auto as_manifest_file = outcome<ManifestFile>;
// A json::Value takes JSON of any type, so the rows that use it can fail only on syntax, text
// encoding, nesting or number range, never on a mismatched type.
const auto as_value = outcome<json::Value>;
// A ChunkRef is written as a two-element array such as ["abc",5]. An object is refused for it,
// even one with fitting keys.
const auto as_chunk = outcome<ChunkRef>;

// A scalar of the wrong type is placed at its last byte: in {"format":null} the value fills
// columns 11 to 14, so the error says 14. An array or object is placed just before its opening
// bracket: in {"format":[1]} the bracket is column 11 and the error says 10. Columns count from 1,
// so a bracket that opens the document gives column 0.
TEST(JsonReader, ReadingErrorsCarryTheirTextAndPosition) {
    // ManifestFile has six fields and the last two have defaults, so an array of four reads and
    // one of three is refused by length. An element too many is "trailing characters" at its first
    // byte instead. In the nesting rows the surrounding object counts as a level: {"x": takes five
    // bytes, so with 127 arrays inside, the last bracket is level 128 at column 5 + 127 = 132.
    const std::vector<ReadingCase> cases = {
        // What was found where another type was wanted.
        {"null for a string", as_envelope, R"({"format":null})",
         "invalid type: null, expected a string at line 1 column 14"},
        {"boolean for a string", as_envelope, R"({"format":true})",
         "invalid type: boolean `true`, expected a string at line 1 column 14"},
        {"integer for a string", as_envelope, R"({"format":-5})",
         "invalid type: integer `-5`, expected a string at line 1 column 12"},
        {"float for a string", as_envelope, R"({"format":1.5e3})",
         "invalid type: floating point `1500.0`, expected a string at line 1 column 15"},
        {"string for a boolean", as_settings, R"({"auto_update":"yes"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 20"},
        {"quotes in a found string", as_settings, R"({"auto_update":"a\"b\n"})",
         "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 23"},
        {"sequence for a string", as_envelope, R"({"format":[1]})",
         "invalid type: sequence, expected a string at line 1 column 10"},
        {"sequence for a map", as_settings, R"({"games":[]})",
         "invalid type: sequence, expected a map at line 1 column 9"},
        {"map for a sequence", as_manifest_file, R"({"path":"a","size":0,"sha256":"","chunks":{}})",
         "invalid type: map, expected a sequence at line 1 column 42"},
        {"integer for a record", as_envelope, "5",
         "invalid type: integer `5`, expected struct Envelope at line 1 column 1"},
        {"null for a u64", as_settings, R"({"bandwidth_limit":null})",
         "invalid type: null, expected u64 at line 1 column 23"},
        {"fraction for a u64", as_settings, R"({"bandwidth_limit":1.0})",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 22"},
        {"exponent for a u64", as_settings, R"({"bandwidth_limit":1e2})",
         "invalid type: floating point `100.0`, expected u64 at line 1 column 22"},
        {"large float in exponent form", as_envelope, R"({"format":1e20})",
         "invalid type: floating point `1e20`, expected a string at line 1 column 14"},
        {"small float in exponent form", as_envelope, R"({"format":-1e-7})",
         "invalid type: floating point `-1e-7`, expected a string at line 1 column 15"},
        {"float with more digits than fit before the point", as_settings,
         R"({"bandwidth_limit":12345678901234567890.5})",
         "invalid type: floating point `1.2345678901234567e19`, expected u64 at line 1 column 41"},
        {"NUL in a found string", as_settings, R"({"auto_update":"a\u0000b"})",
         "invalid type: string \"a\\0b\", expected a boolean at line 1 column 25"},
        {"invisible characters in a found string", as_settings,
         R"({"auto_update":"\u00ad\u00a0\u0301\u200b\u2028\ue000\u0378\u007f\u0085"})",
         "invalid type: string \"\\u{ad}\\u{a0}\\u{301}\\u{200b}\\u{2028}\\u{e000}\\u{378}\\u{7f}\\u{85}\", "
         "expected a boolean at line 1 column 71"},
        {"visible characters in a found string", as_settings, R"({"auto_update":"é€😀 'x'"})",
         "invalid type: string \"é€😀 'x'\", expected a boolean at line 1 column 30"},
        {"null for a defaulted boolean", as_settings, R"({"auto_update":null})",
         "invalid type: null, expected a boolean at line 1 column 19"},

        // Integer bounds.
        {"u32 maximum", as_window, R"({"x":0,"y":0,"width":4294967295,"height":0})", "ok"},
        {"u32 maximum plus one", as_window, R"({"x":0,"y":0,"width":4294967296,"height":0})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
        {"negative u32", as_window, R"({"x":0,"y":0,"width":-1,"height":0})",
         "invalid value: integer `-1`, expected u32 at line 1 column 23"},
        {"i32 minimum", as_window, R"({"x":-2147483648,"y":0,"width":0,"height":0})", "ok"},
        {"i32 minimum minus one", as_window, R"({"x":-2147483649,"y":0,"width":0,"height":0})",
         "invalid value: integer `-2147483649`, expected i32 at line 1 column 16"},
        {"u64 maximum", as_settings, R"({"bandwidth_limit":18446744073709551615})", "ok"},
        {"u64 maximum plus one", as_settings, R"({"bandwidth_limit":18446744073709551616})",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 39"},
        {"negative u64", as_settings, R"({"bandwidth_limit":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 21"},

        // Records given as arrays, and tuples.
        {"array record", as_envelope, R"(["f","k","p","s"])", "ok"},
        {"array record too short", as_envelope, R"(["f","k","p"])",
         "invalid length 3, expected struct Envelope with 4 elements at line 1 column 13"},
        {"array record too long", as_envelope, R"(["f","k","p","s","x"])", "trailing characters at line 1 column 18"},
        {"array record followed by a value without a comma", as_envelope, R"(["f","k","p","s" "x"])",
         "trailing characters at line 1 column 18"},
        {"array record leaving out defaulted fields", as_manifest_file, R"(["a",0,"",[]])", "ok"},
        {"array record leaving out a required field", as_manifest_file, R"(["a",0,""])",
         "invalid length 3, expected struct ManifestFile with 6 elements at line 1 column 10"},
        {"tuple", as_chunk, R"(["abc",5])", "ok"},
        {"tuple too short", as_chunk, R"(["abc"])", "invalid length 1, expected a tuple of size 2 at line 1 column 7"},
        {"tuple too long", as_chunk, R"(["abc",5,6])", "trailing characters at line 1 column 10"},
        {"tuple followed by a value without a comma", as_chunk, R"(["abc",5 6])",
         "trailing characters at line 1 column 10"},
        {"object for a tuple", as_chunk, R"({"key":"abc"})",
         "invalid type: map, expected a tuple of size 2 at line 1 column 0"},

        // Keys.
        {"missing field", as_envelope, R"({"format":"a"})", "missing field `kid` at line 1 column 14"},
        {"first missing field named", as_envelope, R"({"sig":"","payload":""})",
         "missing field `format` at line 1 column 23"},
        {"duplicate field", as_envelope, R"({"format":"a","format":"b"})",
         "duplicate field `format` at line 1 column 22"},
        {"duplicate key in a free-form map", as_settings, R"({"games":{"a":{},"a":{"pinned":true}}})", "ok"},
        {"duplicate field inside a map's record", as_settings, R"({"games":{"a":{"pinned":true,"pinned":false}}})",
         "duplicate field `pinned` at line 1 column 37"},
        {"unknown keys skipped whole", as_envelope,
         R"({"extra":{"a":[1,{"b":null}],"format":0},"format":"f","kid":"","payload":"","sig":""})", "ok"},
        {"unknown key still checked", as_envelope, R"({"extra":[1,],"format":"f"})",
         "trailing comma at line 1 column 13"},

        // Nesting.
        {"127 levels", as_value, nested_arrays(127), "ok"},
        {"128 levels", as_value, nested_arrays(128), "recursion limit exceeded at line 1 column 128"},
        {"128 levels in a skipped value", as_envelope, R"({"x":)" + nested_arrays(127) + "}",
         "recursion limit exceeded at line 1 column 132"},

        // The end of the document.
        {"blanks after the value", as_settings, "{} \t\r\n", "ok"},
        {"a second value", as_settings, "{} {}", "trailing characters at line 1 column 4"},
        {"a comma after the value", as_settings, "{},", "trailing characters at line 1 column 3"},
        {"nothing at all", as_settings, "", "EOF while parsing a value at line 1 column 0"},

        // Syntax.
        {"unterminated string", as_envelope, R"({"format":"a)", "EOF while parsing a string at line 1 column 12"},
        {"missing colon", as_envelope, R"({"format" "a"})", "expected `:` at line 1 column 11"},
        {"trailing comma in an array", as_value, "[1,]", "trailing comma at line 1 column 4"},
        {"trailing comma in an object", as_value, R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"bare word", as_value, "trux", "expected ident at line 1 column 4"},
        {"leading zero", as_value, "01", "invalid number at line 1 column 2"},
        {"lone minus", as_value, "-x", "invalid number at line 1 column 2"},
        {"control character in a string", as_value, "\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"bad escape", as_value, R"("\x")", "invalid escape at line 1 column 3"},
        {"lone surrogate", as_value, R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
        {"surrogate pair", as_value, R"("\ud83d\ude00")", "ok"},
        {"key that is not a string", as_value, "{1:2}", "key must be a string at line 1 column 2"},
        {"missing comma", as_value, "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"number out of range", as_value, "1e400", "number out of range at line 1 column 5"},
        {"number too small for a double", as_value, "-1e-400", "ok"},
        {"exponent beyond any integer", as_value, "1e99999999999999999999", "number out of range at line 1 column 22"},
        {"invalid UTF-8", as_value, "\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"unknown environment", as_settings, R"({"environment":"Staging"})",
         "unknown variant `Staging`, expected `production` or `staging` at line 1 column 24"},
    };
    // A failed EXPECT_EQ does not leave the loop, so one run shows every row that differs.
    for (const auto& each : cases) {
        // The name identifies the row, because two rows can share an expected text and the nested
        // inputs are too long to tell apart.
        EXPECT_EQ(each.read(each.text), each.expected) << each.name;
    }
}

// Wraps `innermost` in `depth` objects: a depth of 2 around 1 gives {"a":{"a":1}}. The innermost
// text is inserted as it stands, so it must already be JSON, with its own quotes if it is a
// string.
std::string nested_objects(int depth, const std::string& innermost) {
    std::string text;
    for (int level = 0; level < depth; ++level) text += R"({"a":)";
    // Each level opened exactly one brace, so the same number closes them all.
    return text + innermost + std::string(depth, '}');
}

// A service may put text the reader cannot decode into a field this build
// does not know; only the value's syntax may refuse the document then.
TEST(JsonReader, SkippedValuesAreCheckedForSyntaxNotMeaning) {
    const std::vector<ReadingCase> cases = {
        {"lone leading surrogate", as_settings, R"({"extra":"\ud800"})", "ok"},
        {"lone trailing surrogate", as_settings, R"({"extra":"\udc00"})", "ok"},
        {"leading surrogate before a character or another escape", as_settings,
         R"({"extra":"a\ud800b\ud800\u0041\ud800\n"})", "ok"},
        {"lone surrogates nested in arrays, objects and keys", as_settings,
         R"({"extra":["\udfff",{"\ud800":{"b":"x\ud800"}}],"auto_update":true})", "ok"},
        {"numbers beyond a double and long integers", as_settings,
         R"({"extra":[1e400,-1e400,1e99999999999999999999,123456789012345678901234567890]})", "ok"},
        {"unknown key of a record inside a map", as_settings, R"({"games":{"a":{"extra":"\ud800","pinned":true}}})",
         "ok"},
        {"127 levels with the record", as_settings, R"({"extra":)" + nested_objects(126, R"("\ud800")") + "}", "ok"},

        // Known keys still decode their values.
        {"lone surrogate under a known key", as_settings, R"({"last_game":"\ud800"})",
         "unexpected end of hex escape at line 1 column 21"},
        {"number beyond a double under a known key", as_settings, R"({"bandwidth_limit":1e400})",
         "number out of range at line 1 column 24"},

        // Syntax errors in a skipped value read as they do in a read one.
        {"bad escape letter", as_settings, R"({"extra":"\x"})", "invalid escape at line 1 column 12"},
        {"bad escape letter after a lone surrogate", as_settings, R"({"extra":"\ud800\x"})",
         "invalid escape at line 1 column 18"},
        {"bad hex digit", as_settings, R"({"extra":"\u12G4"})", "invalid escape at line 1 column 16"},
        {"unclosed string", as_settings, R"({"extra":["\ud800)", "EOF while parsing a string at line 1 column 17"},
        {"invalid UTF-8", as_settings, "{\"extra\":\"\xff\"}", "invalid unicode code point at line 1 column 12"},
        {"encoded surrogate in raw bytes", as_settings, "{\"extra\":\"\xed\xa0\x80\"}",
         "invalid unicode code point at line 1 column 14"},
        {"control character in a key", as_settings, "{\"extra\":{\"a\tb\":1}}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
        {"number without fraction digits", as_settings, R"({"extra":1.})", "invalid number at line 1 column 12"},
        {"trailing comma", as_settings, R"({"extra":["\ud800",]})", "trailing comma at line 1 column 20"},
        {"missing colon", as_settings, R"({"extra":{"a" 1}})", "expected `:` at line 1 column 15"},
        {"bare word", as_settings, R"({"extra":nul})", "expected ident at line 1 column 13"},
        {"128 levels with the record", as_settings, R"({"extra":)" + nested_objects(127, R"("\ud800")") + "}",
         "recursion limit exceeded at line 1 column 640"},
    };
    // The known-key rows run through the same loop as the skipped ones, so a reader that skipped
    // too much or decoded too much would fail here.
    for (const auto& each : cases) {
        EXPECT_EQ(each.read(each.text), each.expected) << each.name;
    }
}

// Columns start again after each line break. In the row with two lines and "é", the second line
// has "kid" in columns 1 to 5, the colon in 6 and the value in 7, whatever the first line held.
TEST(JsonReader, PositionsCountLinesAndBytes) {
    // No read function is needed here, since all rows are read as an Envelope.
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Line 2, the value's last byte: two blanks, "format", quotes, colon and blank make 12.
        {"{\n  \"format\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 13"},
        // The missing field is found at the closing brace on line 3, column 1.
        {"{\n  \"format\": \"a\"\n}", "missing field `kid` at line 3 column 1"},
        // A multi-byte character counts its bytes: "é" is two.
        {"{\"format\":\"é\",\n\"kid\":7}", "invalid type: integer `7`, expected a string at line 2 column 7"},
        // A found array or object is placed just before its bracket; at a
        // line's start that is column 0.
        {"{\"format\":\n[]}", "invalid type: sequence, expected a string at line 2 column 0"},
    };
    for (const auto& each : cases) {
        // These rows have no name, so a failure prints the text itself.
        EXPECT_EQ(outcome<Envelope>(each.text), each.expected) << each.text;
    }
}

TEST(JsonValue, ObjectsOrderKeysByBytesAndLaterDuplicatesWin) {
    // "b" comes twice with another key between, so the result shows both that the later value 5
    // replaces 2 and that the key is written only once.
    auto value = json::read_document<json::Value>(R"({"b":1,"B":2,"a":3,"é":4,"b":5})");
    ASSERT_TRUE(value);
    // The order is that of the UTF-8 bytes, not of an alphabet: "B" is 0x42, "a" 0x61, "b" 0x62,
    // and "é" starts with 0xC3, so the capital comes first and the accented letter last.
    EXPECT_EQ(json::to_text(*value), R"({"B":2,"a":3,"b":5,"é":4})");
}

TEST(JsonValue, IntegersKeepTheirDigits) {
    // The values go past the usual integer types: 18446744073709551616 is 2^64, one more than a
    // u64 holds, and the negative one is one below the smallest signed 128-bit integer. "-0" would
    // lose its sign in any two's complement integer.
    for (std::string text :
         {"0", "-0", "18446744073709551616", "-170141183460469231731687303715884105729", "1180591620717411303424"}) {
        auto value = json::read_document<json::Value>(text);
        ASSERT_TRUE(value) << text;
        // The comparison is on text, so a detour through a double, which would print 2^64 in
        // another form, is caught.
        EXPECT_EQ(json::to_text(*value), text);
    }
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    // The blanks after \x07 and \x7f matter: a hex escape in C++ takes in every hex digit that
    // follows it.
    std::string text = "quote\" backslash\\ slash/ nl\n tab\t bell\x07 del\x7f é";
    EXPECT_EQ(json::to_compact_string(text), R"("quote\" backslash\\ slash/ nl\n tab\t bell\u0007 del)"
                                             "\x7f"
                                             R"( é")");
    // Reading the output back shows that the escapes mean the same text again, which the
    // comparison above cannot show by itself.
    auto back = json::read_document<std::string>(json::to_compact_string(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);
}

TEST(JsonWriter, DoublesUseTheShortestDigits) {
    // A whole number keeps its ".0", so that it reads back as a floating-point number. The rows
    // sit on both sides of the change to exponent form: 1e15 is written out and 1e16 is not,
    // 0.0001 is written out and 1.5e-7 is not.
    const std::vector<std::pair<double, std::string>> cases = {
        {1.0, "1.0"},   {0.5, "0.5"},       {-0.0, "-0.0"},     {1e15, "1000000000000000.0"},
        {1e16, "1e16"}, {1.5e-7, "1.5e-7"}, {0.0001, "0.0001"}, {123.456, "123.456"},
    };
    for (const auto& [value, expected] : cases) {
        // Comparing text also covers the sign of zero, which comparing doubles would miss, because
        // -0.0 == 0.0.
        EXPECT_EQ(json::format_double(value), expected);
    }
}

TEST(JsonWriter, PrettyFormIndentsTwoBlanksAndKeepsEmptyContainersShort) {
    // Holds an empty array, an empty object and an object inside an array, so one text covers the
    // short form and two levels of indenting.
    auto value = json::read_document<json::Value>(R"({"a":[],"b":{},"c":[1,{"d":null}]})");
    ASSERT_TRUE(value);
    // Empty containers stay on one line as [] and {}. Otherwise each member takes its own line,
    // two blanks deeper than its container, and the text ends without a line break.
    EXPECT_EQ(json::to_text(*value, json::Style::pretty),
              "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null\n    }\n  ]\n}");
}

}  // namespace
}  // namespace mirelo
