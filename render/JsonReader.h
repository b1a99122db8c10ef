#pragma once
// The reader beside EventJson's writer: one JSON object whose values are strings, whole numbers
// or true/false, nothing nested, the shape of every line of the session log. Read strictly, as
// outside input: a fault is one short message, never a guess.

#include <map>
#include <string>

namespace c3::render {

struct JsonValue {
    enum class Type { String, Number, Bool } type = Type::String;
    std::string text; // a string's characters (escapes undone, UTF-8), or a number's digits
    bool flag = false;
};

using JsonObject = std::map<std::string, JsonValue>;

// Empty on success (out holds every field); otherwise what is wrong with text.
std::string parseFlatJsonObject(const std::string& text, JsonObject& out);

} // namespace c3::render
