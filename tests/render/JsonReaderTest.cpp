// The session log's JSON reader on its own: what it takes, and the one message for each fault.

#include "render/JsonReader.h"
#include "render/EventJson.h"

#include <gtest/gtest.h>

namespace c3::test {
namespace {

using render::JsonObject;
using render::JsonValue;
using Type = JsonValue::Type;

TEST(JsonReader, ReadsAFlatObject) {
    JsonObject o;
    // The parser returns its message, and an empty one means success. Blanks and tabs around the
    // tokens and a carriage return after the object are accepted.
    ASSERT_EQ(render::parseFlatJsonObject(
                  " {\"s\" : \"a\\\"b\\\\c\\/\\n\\t\\u00e9\\ud83c\\udfb5\",\t\"n\":-42,"
                  "\"z\":0,\"big\":18446744073709551615,\"t\":true,\"f\":false}\r",
                  o),
              "");
    ASSERT_EQ(o.size(), 6u);
    EXPECT_EQ(o["s"].type, Type::String);
    EXPECT_EQ(o["s"].text, "a\"b\\c/\n\t\xc3\xa9\xf0\x9f\x8e\xb5");
    EXPECT_EQ(o["n"].type, Type::Number);
    EXPECT_EQ(o["n"].text, "-42");
    EXPECT_EQ(o["z"].text, "0");
    // This is 2^64 - 1, too large for a signed 64-bit integer and not exact in a double.
    EXPECT_EQ(o["big"].text, "18446744073709551615") << "kept as text: the caller picks the range";
    EXPECT_EQ(o["t"].type, Type::Bool);
    EXPECT_TRUE(o["t"].flag);
    EXPECT_FALSE(o["f"].flag);

    JsonObject empty;
    EXPECT_EQ(render::parseFlatJsonObject("{}", empty), "");
    EXPECT_TRUE(empty.empty());
}

// What the writer writes, the reader reads back, whatever the bytes of the string.
TEST(JsonReader, ReadsBackWhatTheWriterWrote) {
    std::string all;
    // Bytes 1 to 255 take in the quote, the backslash, the control characters and high bytes that
    // are not valid UTF-8 in this order. Zero is left out.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    JsonObject o;
    // jsonString supplies the quotes itself, as none are added around it here.
    ASSERT_EQ(render::parseFlatJsonObject("{\"k\":" + render::jsonString(all) + "}", o), "");
    EXPECT_EQ(o["k"].text, all);
}

struct BadJson {
    const char* text;
    const char* message;
};

TEST(JsonReader, RefusesEachFaultWithItsMessage) {
    // Near neighbours get different messages: a lone minus is no value at all, while 01, 1.5 and
    // 1e3 are numbers of a refused form. A surrogate is lone when a high one ends the string or is
    // followed by something other than a low one, and when a low one comes first.
    const BadJson cases[] = {
        {"", "expected a JSON object"},
        {"[1]", "expected a JSON object"},
        {"{\"a\":1", "expected ',' or '}'"},
        {"{\"a\" 1}", "expected ':' after \"a\""},
        {"{a:1}", "expected a string"},
        {"{\"a\":1,\"a\":2}", "\"a\" is given twice"},
        {"{\"a\":1} x", "text after the object"},
        {"{\"a\":{\"b\":1}}", "expected a string, a whole number, true or false"},
        {"{\"a\":null}", "expected a string, a whole number, true or false"},
        {"{\"a\":-}", "expected a string, a whole number, true or false"},
        {"{\"a\":01}", "a number with a leading zero"},
        {"{\"a\":1.5}", "a number that is not whole"},
        {"{\"a\":1e3}", "a number that is not whole"},
        {"{\"a\":\"x", "a string without its closing quote"},
        {"{\"a\":\"x\\", "a string without its closing quote"},
        {"{\"a\":\"\x01\"}", "a control character in a string"},
        {"{\"a\":\"\\q\"}", "a bad escape in a string"},
        {"{\"a\":\"\\u12g4\"}", "a bad \\u escape"},
        {"{\"a\":\"\\u12\"}", "a bad \\u escape"},
        {"{\"a\":\"\\ud83c\"}", "a lone surrogate in a \\u escape"},
        {"{\"a\":\"\\ud83c\\u0041\"}", "a lone surrogate in a \\u escape"},
        {"{\"a\":\"\\udfb5\"}", "a lone surrogate in a \\u escape"},
    };
    for (const BadJson& c : cases) {
        // A new object for each case, so that keys read before one fault cannot turn up as
        // duplicates in the next.
        JsonObject o;
        EXPECT_EQ(render::parseFlatJsonObject(c.text, o), c.message) << c.text;
    }
}

} // namespace
} // namespace c3::test
