#include "render/SessionLog.h"

#include "player/Player.h"
#include "render/EventJson.h"
#include "render/Simulation.h"
#include "scripts/ScriptSet.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace c3::render {

namespace {

const char* actionName(SessionActionKind kind) {
    switch (kind) {
    case SessionActionKind::Select: return "select";
    case SessionActionKind::Pause: return "pause";
    case SessionActionKind::Resume: return "resume";
    case SessionActionKind::Stop: return "stop";
    case SessionActionKind::AutoAdvance: return "auto_advance";
    }
    return "unknown";
}

using OutputKind = audio::OutputEvent::Kind;

const char* outputName(OutputKind kind) {
    switch (kind) {
    case OutputKind::SetVolume: return "set_volume";
    case OutputKind::Volume: return "volume";
    case OutputKind::Pause: return "pause";
    case OutputKind::Resume: return "resume";
    case OutputKind::Skip: return "skip";
    }
    return "unknown";
}

std::optional<OutputKind> outputKind(const std::string& name) {
    for (auto kind : {OutputKind::SetVolume, OutputKind::Volume, OutputKind::Pause,
                      OutputKind::Resume, OutputKind::Skip})
        if (name == outputName(kind)) return kind;
    return std::nullopt;
}

// One JSON value of a flat object: a string, a whole number (kept as its text) or true/false.
struct Value {
    enum class Type { String, Number, Bool } type = Type::String;
    std::string text;
    bool flag = false;
};

using Object = std::map<std::string, Value>;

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
    std::string parse(Object& out) {
        skipSpace();
        if (!eat('{')) return "expected a JSON object";
        skipSpace();
        if (eat('}')) return finish();
        for (;;) {
            skipSpace();
            std::string key;
            if (auto e = string(key); !e.empty()) return e;
            skipSpace();
            if (!eat(':')) return "expected ':' after \"" + key + "\"";
            skipSpace();
            Value value;
            if (auto e = this->value(value); !e.empty()) return e;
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
    bool word(const char* w) {
        const std::string_view v(w);
        if (s_.compare(i_, v.size(), v) != 0) return false;
        i_ += v.size();
        return true;
    }
    std::optional<std::uint32_t> hex4() {
        if (s_.size() - i_ < 4) return std::nullopt;
        std::uint32_t v = 0;
        const auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, v, 16);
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
    std::string value(Value& v) {
        if (i_ < s_.size() && s_[i_] == '"') {
            v.type = Value::Type::String;
            return string(v.text);
        }
        for (const bool flag : {true, false}) {
            if (word(flag ? "true" : "false")) {
                v.type = Value::Type::Bool;
                v.flag = flag;
                return {};
            }
        }
        const std::size_t start = i_;
        eat('-');
        const std::size_t digits = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        if (i_ == digits) return "expected a string, a whole number, true or false";
        if (s_[digits] == '0' && i_ - digits > 1) return "a number with a leading zero";
        if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
            return "a number that is not whole";
        v.type = Value::Type::Number;
        v.text = s_.substr(start, i_ - start);
        return {};
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// Reads the fields of one line, each once, and refuses fields it was not asked for.
class Fields {
  public:
    explicit Fields(const Object& object) : object_(object) {}

    std::string error;

    const Value* get(const std::string& key, Value::Type type, const char* what) {
        taken_.push_back(key);
        const auto at = object_.find(key);
        if (at == object_.end()) {
            fail("\"" + key + "\" is missing");
            return nullptr;
        }
        if (at->second.type != type) {
            fail("\"" + key + "\" must be " + what);
            return nullptr;
        }
        return &at->second;
    }
    template <typename T> std::optional<T> number(const std::string& key, T low, T high) {
        const Value* v = get(key, Value::Type::Number, "a whole number");
        if (!v) return std::nullopt;
        T n{};
        const char* end = v->text.data() + v->text.size();
        const auto [p, ec] = std::from_chars(v->text.data(), end, n);
        if (ec != std::errc() || p != end || n < low || n > high) {
            fail("\"" + key + "\" is out of range (" + std::to_string(low) + " to " +
                 std::to_string(high) + "): " + v->text);
            return std::nullopt;
        }
        return n;
    }
    // After every field was asked for: any other is unknown.
    void noOthers() {
        for (const auto& [key, value] : object_) {
            if (std::find(taken_.begin(), taken_.end(), key) == taken_.end()) {
                fail("unknown field \"" + key + "\"");
                return;
            }
        }
    }

  private:
    void fail(std::string message) {
        if (error.empty()) error = std::move(message);
    }
    const Object& object_;
    std::vector<std::string> taken_;
};

// One line of at most kMaxSessionLogLine bytes, without its newline. False at the end of the
// input; tooLong when the line does not fit (what was read of it is dropped).
bool boundedLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') return true;
        if (line.size() >= kMaxSessionLogLine) {
            tooLong = true;
            return true;
        }
        line += static_cast<char>(c);
    }
    return any;
}

std::optional<SessionActionKind> actionKind(const std::string& name) {
    for (auto kind :
         {SessionActionKind::Select, SessionActionKind::Pause, SessionActionKind::Resume,
          SessionActionKind::Stop, SessionActionKind::AutoAdvance})
        if (name == actionName(kind)) return kind;
    return std::nullopt;
}

// One output line (version 2) into s.output; empty on success. next: the output's place after the
// lines before, which no line goes behind.
std::string readOutputLine(Fields& f, SessionSnapshot& s, std::int64_t& next) {
    const auto frame = f.number<std::int64_t>("frame", 0, kMaxSessionFrame);
    const Value* name = f.get("output", Value::Type::String, "a string");
    if (!f.error.empty()) return f.error;
    const auto kind = outputKind(name->text);
    if (!kind) return "unknown output event \"" + name->text + "\"";
    if (*frame < next)
        return "output frame " + std::to_string(*frame) + " goes back (the output was at " +
               std::to_string(next) + ")";
    audio::OutputEvent event{*kind, *frame, 0};
    next = *frame;
    switch (*kind) {
    case OutputKind::SetVolume:
    case OutputKind::Volume:
        if (auto level = f.number<int>("volume", 0, MaxVolume)) event.value = *level;
        break;
    case OutputKind::Skip:
        if (auto to = f.number<std::int64_t>("to", *frame + 1, kMaxSessionFrame)) {
            event.value = *to;
            next = *to;
        }
        break;
    case OutputKind::Pause:
    case OutputKind::Resume: break;
    }
    f.noOthers();
    if (!f.error.empty()) return f.error;
    if (s.output.size() >= kMaxSessionActions)
        return "more than " + std::to_string(kMaxSessionActions) + " output lines";
    s.output.push_back(event);
    s.endFrame = std::max(s.endFrame, *frame);
    return {};
}

} // namespace

std::string sessionHeaderLine(std::uint64_t seed, const std::string& dataFolder) {
    return "{\"session\":\"corvane3-player\",\"version\":" + std::to_string(kSessionLogVersion) +
           ",\"seed\":" + std::to_string(seed) + ",\"data\":" + jsonString(dataFolder) + "}";
}

std::string sessionActionLine(const SessionAction& a) {
    std::string line =
        "{\"frame\":" + std::to_string(a.frame) + ",\"action\":\"" + actionName(a.kind) + "\"";
    switch (a.kind) {
    case SessionActionKind::Select: line += ",\"track\":" + std::to_string(a.value); break;
    case SessionActionKind::AutoAdvance: line += a.value ? ",\"on\":true" : ",\"on\":false"; break;
    case SessionActionKind::Pause:
    case SessionActionKind::Resume:
    case SessionActionKind::Stop: break;
    }
    return line + "}";
}

std::string sessionOutputLine(const audio::OutputEvent& e) {
    std::string line =
        "{\"frame\":" + std::to_string(e.frame) + ",\"output\":\"" + outputName(e.kind) + "\"";
    switch (e.kind) {
    case OutputKind::SetVolume:
    case OutputKind::Volume: line += ",\"volume\":" + std::to_string(e.value); break;
    case OutputKind::Skip: line += ",\"to\":" + std::to_string(e.value); break;
    case OutputKind::Pause:
    case OutputKind::Resume: break;
    }
    return line + "}";
}

std::string sessionEndLine(std::int64_t frame) {
    return "{\"frame\":" + std::to_string(frame) + ",\"action\":\"end\"}";
}

SessionLogRead readSessionLog(std::istream& in, const std::string& name) {
    SessionLogRead r;
    SessionSnapshot& s = r.session;
    std::string line;
    bool tooLong = false;
    std::size_t number = 0;
    auto fail = [&](const std::string& message) {
        r.error = name + " line " + std::to_string(number) + ": " + message;
        return r;
    };
    bool ended = false, paused = false;
    int version = kSessionLogVersion;
    std::int64_t pausedAt = 0;
    std::int64_t lastAction = 0; // frame of the latest action line
    std::int64_t nextOutput = 0; // the output's place after its latest line
    while (boundedLine(in, line, tooLong)) {
        ++number;
        if (tooLong) return fail("longer than " + std::to_string(kMaxSessionLogLine) + " bytes");
        if (ended) return fail("a line after the end of the session");
        Object object;
        if (auto e = FlatObjectParser(line).parse(object); !e.empty()) return fail(e);
        Fields f(object);
        if (number == 1) {
            if (!object.contains("session")) return fail("not a session log of corvane3-player");
            const Value* format = f.get("session", Value::Type::String, "a string");
            if (format && format->text != "corvane3-player")
                return fail("not a session log of corvane3-player");
            const auto given = f.number<int>("version", 1, 1'000'000);
            if (given && *given > kSessionLogVersion)
                return fail("version " + std::to_string(*given) +
                            " is not known here (this program reads versions 1 to " +
                            std::to_string(kSessionLogVersion) + ")");
            if (given) version = *given;
            const auto seed = f.number<std::uint64_t>("seed", 0, UINT64_MAX);
            const Value* data = f.get("data", Value::Type::String, "a string");
            if (data && data->text.empty()) return fail("\"data\" is empty");
            f.noOthers();
            if (!f.error.empty()) return fail(f.error);
            s.seed = *seed;
            s.dataFolder = data->text;
            continue;
        }
        if (object.contains("output")) {
            if (version < 2) return fail("an output line in a version 1 log");
            if (auto e = readOutputLine(f, s, nextOutput); !e.empty()) return fail(e);
            continue;
        }
        const auto frame = f.number<std::int64_t>("frame", 0, kMaxSessionFrame);
        const Value* actionText = f.get("action", Value::Type::String, "a string");
        if (!f.error.empty()) return fail(f.error);
        if (*frame % static_cast<std::int64_t>(kFramesPerPass) != 0)
            return fail("frame " + std::to_string(*frame) + " does not start a pass (" +
                        std::to_string(kFramesPerPass) + " frames each)");
        if (*frame < lastAction)
            return fail("frame " + std::to_string(*frame) + " goes back (the action before is at " +
                        std::to_string(lastAction) + ")");
        if (paused && *frame != pausedAt)
            return fail("frame " + std::to_string(*frame) + " moves on while paused (since " +
                        std::to_string(pausedAt) + ")");
        lastAction = *frame;
        if (actionText->text == "end") {
            f.noOthers();
            if (!f.error.empty()) return fail(f.error);
            if (nextOutput > *frame)
                return fail("the session ends at frame " + std::to_string(*frame) +
                            ", before its output at " + std::to_string(nextOutput));
            s.endFrame = *frame;
            ended = true;
            continue;
        }
        if (version == 1 && actionText->text == "volume") {
            // Version 1 kept the volume as the user's action, applied at its pass at once.
            const auto level = f.number<int>("volume", 0, MaxVolume);
            f.noOthers();
            if (!f.error.empty()) return fail(f.error);
            if (s.output.size() >= kMaxSessionActions)
                return fail("more than " + std::to_string(kMaxSessionActions) + " volume lines");
            s.output.push_back({OutputKind::SetVolume, *frame, *level});
            nextOutput = *frame;
            s.endFrame = std::max(s.endFrame, *frame);
            continue;
        }
        const auto kind = actionKind(actionText->text);
        if (!kind) return fail("unknown action \"" + actionText->text + "\"");
        SessionAction action{*frame, *kind, 0};
        switch (*kind) {
        case SessionActionKind::Select:
            if (auto track = f.number<int>("track", 0, TrackCount - 1)) action.value = *track;
            break;
        case SessionActionKind::AutoAdvance:
            if (const Value* on = f.get("on", Value::Type::Bool, "true or false"))
                action.value = on->flag ? 1 : 0;
            break;
        case SessionActionKind::Pause:
        case SessionActionKind::Resume:
        case SessionActionKind::Stop: break;
        }
        f.noOthers();
        if (!f.error.empty()) return fail(f.error);
        if (s.actions.size() >= kMaxSessionActions)
            return fail("more than " + std::to_string(kMaxSessionActions) + " actions");
        if (*kind == SessionActionKind::Pause) {
            paused = true;
            pausedAt = *frame;
        } else if (*kind != SessionActionKind::AutoAdvance) {
            paused = false;
        }
        s.actions.push_back(action);
        s.endFrame = std::max(s.endFrame, *frame);
    }
    if (in.bad()) {
        r.error = name + ": reading failed";
        return r;
    }
    if (number == 0) r.error = name + " is empty";
    return r;
}

} // namespace c3::render
