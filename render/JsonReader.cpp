/*
 * Parses one flat JSON object in a single pass, moving the index i_ forward over the text. Each
 * step returns an error message, empty on success, and parse() stops at the first one. Strings are
 * decoded to UTF-8, while numbers are checked for form but kept as text. The whole text must be
 * used up, apart from trailing blanks.
 */
#include "render/JsonReader.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace c3::render {

namespace {

// Writes the shortest UTF-8 form. U+20AC takes the three-byte branch: 0xE0|2, 0x80|2, 0x80|0x2C,
// so E2 82 AC. The caller has already joined or refused surrogates, so c is at most 0x10FFFF.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A JSON object whose values are strings, whole numbers or true/false; nothing nested.
class FlatObjectParser {
  public:
    explicit FlatObjectParser(const std::string& text) : s_(text) {}

    // Empty on success.
    std::string parse(JsonObject& out) {
        skipSpace();
        if (!eat('{')) return "expected a JSON object";
        skipSpace();
        // The empty object is settled here, so the loop can demand a key each time round; a comma
        // before the closing brace fails with "expected a string".
        if (eat('}')) return finish();
        for (;;) {
            skipSpace();
            std::string key;
            if (auto e = string(key); !e.empty()) return e;
            skipSpace();
            if (!eat(':')) return "expected ':' after \"" + key + "\"";
            skipSpace();
            JsonValue value;
            if (auto e = this->value(value); !e.empty()) return e;
            // The duplicate check also counts keys that out held before the call. Pairs read
            // before an error stay in out.
            if (!out.emplace(key, std::move(value)).second) return "\"" + key + "\" is given twice";
            skipSpace();
            if (eat(',')) continue;
            if (eat('}')) return finish();
            return "expected ',' or '}'";
        }
    }

  private:
    std::string finish() {
        skipSpace();
        return i_ == s_.size() ? std::string() : "text after the object";
    }
    // A newline is not skipped, so one between tokens or after the closing brace is an error: the
    // object has to stand on one line.
    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool eat(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Matches a prefix only: "truex" passes as true here, and the x then fails as neither ',' nor
    // '}'. Near the end of the text compare() sees fewer characters and reports a difference.
    bool word(const char* w) {
        const std::string_view v(w);
        if (s_.compare(i_, v.size(), v) != 0) return false;
        i_ += v.size();
        return true;
    }
    std::optional<std::uint32_t> hex4() {
        // i_ never passes the size, so the subtraction can't wrap.
        if (s_.size() - i_ < 4) return std::nullopt;
        std::uint32_t v = 0;
        const auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, v, 16);
        // from_chars stops at the first character that is not a hex digit; the end check refuses
        // "12G4", which it would otherwise read as 0x12.
        if (ec != std::errc() || p != s_.data() + i_ + 4) return std::nullopt;
        i_ += 4;
        return v;
    }
    std::string string(std::string& out) {
        if (!eat('"')) return "expected a string";
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return {};
            if (static_cast<unsigned char>(c) < 0x20) return "a control character in a string";
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash was the last character; this leaves the loop for the missing-quote
            // error.
            if (i_ >= s_.size()) break;
            switch (s_[i_++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto c1 = hex4();
                if (!c1) return "a bad \\u escape";
                std::uint32_t code = *c1;
                if (code >= 0xD800 && code < 0xDC00) {
                    if (!word("\\u")) return "a lone surrogate in a \\u escape";
                    auto c2 = hex4();
                    if (!c2 || *c2 < 0xDC00 || *c2 >= 0xE000)
                        return "a lone surrogate in a \\u escape";
                    code = 0x10000 + ((code - 0xD800) << 10) + (*c2 - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    return "a lone surrogate in a \\u escape";
                }
                appendUtf8(out, code);
                break;
            }
            default: return "a bad escape in a string";
            }
        }
        return "a string without its closing quote";
    }
    std::string value(JsonValue& v) {
        if (i_ < s_.size() && s_[i_] == '"') {
            v.type = JsonValue::Type::String;
            return string(v.text);
        }
        for (const bool flag : {true, false}) {
            if (word(flag ? "true" : "false")) {
                v.type = JsonValue::Type::Bool;
                v.flag = flag;
                return {};
            }
        }
        const std::size_t start = i_;
        eat('-');
        const std::size_t digits = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        // Also catches a "-" with no digit after it.
        if (i_ == digits) return "expected a string, a whole number, true or false";
        // Looks past the sign: "0" and "-0" pass, "007" and "-07" do not.
        if (s_[digits] == '0' && i_ - digits > 1) return "a number with a leading zero";
        if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
            return "a number that is not whole";
        v.type = JsonValue::Type::Number;
        // Keeps the sign and digits with no range check, so a number too large for an integer type
        // still parses; converting it is up to the caller.
        v.text = s_.substr(start, i_ - start);
        return {};
    }

    // A reference, so the text has to outlive the parser; parseFlatJsonObject uses its parser up
    // within one statement.
    const std::string& s_;
    std::size_t i_ = 0;
};

} // namespace

std::string parseFlatJsonObject(const std::string& text, JsonObject& out) {
    return FlatObjectParser(text).parse(out);
}

} // namespace c3::render
