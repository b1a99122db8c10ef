#include "render/SessionLog.h"

#include "player/Player.h"
#include "render/EventJson.h"
#include "render/JsonReader.h"
#include "render/Simulation.h"
#include "scripts/ScriptSet.h"

#include <algorithm>
#include <charconv>
#include <optional>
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

// Reads the fields of one line, each once, and refuses fields it was not asked for.
class Fields {
  public:
    explicit Fields(const JsonObject& object) : object_(object) {}

    std::string error;

    const JsonValue* get(const std::string& key, JsonValue::Type type, const char* what) {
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
        const JsonValue* v = get(key, JsonValue::Type::Number, "a whole number");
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
    const JsonObject& object_;
    std::vector<std::string> taken_;
};

// One line of at most kMaxSessionLogLine bytes, without its newline. False at the end of the
// input; tooLong when the line does not fit (what was read of it is dropped); unfinished when the
// input ends inside it (no newline).
bool boundedLine(std::istream& in, std::string& line, bool& tooLong, bool& unfinished) {
    line.clear();
    tooLong = false;
    unfinished = true;
    bool any = false;
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') {
            unfinished = false;
            return true;
        }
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
    const JsonValue* name = f.get("output", JsonValue::Type::String, "a string");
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
    bool tooLong = false, unfinished = false;
    std::size_t number = 0;
    auto fail = [&](const std::string& message) {
        // A writer stopped mid-line (a full disk, a kill) leaves its last line unfinished: the
        // session ends where the whole lines before left it. Damage anywhere else is refused.
        if (unfinished && number > 1 && !tooLong) {
            r.warning = name + " line " + std::to_string(number) +
                        " is cut short; the session ends where line " + std::to_string(number - 1) +
                        " left it";
            return r;
        }
        r.error = name + " line " + std::to_string(number) + ": " + message;
        return r;
    };
    bool ended = false, paused = false;
    int version = kSessionLogVersion;
    std::int64_t pausedAt = 0;
    std::int64_t lastAction = 0; // frame of the latest action line
    std::int64_t nextOutput = 0; // the output's place after its latest line
    while (boundedLine(in, line, tooLong, unfinished)) {
        ++number;
        if (tooLong) return fail("longer than " + std::to_string(kMaxSessionLogLine) + " bytes");
        if (ended) return fail("a line after the end of the session");
        JsonObject object;
        if (auto e = parseFlatJsonObject(line, object); !e.empty()) return fail(e);
        Fields f(object);
        if (number == 1) {
            if (!object.contains("session")) return fail("not a session log of corvane3-player");
            const JsonValue* format = f.get("session", JsonValue::Type::String, "a string");
            if (format && format->text != "corvane3-player")
                return fail("not a session log of corvane3-player");
            const auto given = f.number<int>("version", 1, 1'000'000);
            if (given && *given > kSessionLogVersion)
                return fail("version " + std::to_string(*given) +
                            " is not known here (this program reads versions 1 to " +
                            std::to_string(kSessionLogVersion) + ")");
            if (given) version = *given;
            const auto seed = f.number<std::uint64_t>("seed", 0, UINT64_MAX);
            const JsonValue* data = f.get("data", JsonValue::Type::String, "a string");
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
        const JsonValue* actionText = f.get("action", JsonValue::Type::String, "a string");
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
            if (const JsonValue* on = f.get("on", JsonValue::Type::Bool, "true or false"))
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
