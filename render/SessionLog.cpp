/*
 * Writes a player session as JSON lines and reads such a log back under strict rules. Reading goes
 * through one loop: a bounded line is taken from the stream, parsed as a flat object, checked
 * field by field, then checked against the order kept from earlier lines. Header and end lines are
 * absorbed inside the loop, while action and output lines are handed to the caller one at a time.
 * Actions and output events each have their own position and count, because the two kinds
 * interleave without sharing an order. The header must come first, since its version decides which
 * later lines are accepted.
 */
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

// Searches through outputName, so the writer and the reader share one spelling of each name.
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
        // Noted before the lookup, so a key that is present with the wrong type is not reported
        // again as unknown by noOthers.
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
        // The whole text has to be consumed, so 1.5 and 1e3 are refused where a whole number is
        // wanted, as is a minus sign for an unsigned type. A number too large for T comes back as
        // an error code and not as a wrapped value.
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
        // Only the first fault is kept, so a caller may ask for several fields in a row and look
        // at error once. Until it has looked, the pointers and optionals it got may be empty.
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
        // Tested after the newline, so a line of exactly kMaxSessionLogLine bytes still passes and
        // one byte more is refused. unfinished stays true on this return, which is why fail also
        // looks at tooLong_.
        if (line.size() >= kMaxSessionLogLine) {
            tooLong = true;
            return true;
        }
        line += static_cast<char>(c);
    }
    // False only when not one character was read. An empty line ended by a newline still counts as
    // a line.
    return any;
}

std::optional<SessionActionKind> actionKind(const std::string& name) {
    for (auto kind :
         {SessionActionKind::Select, SessionActionKind::Pause, SessionActionKind::Resume,
          SessionActionKind::Stop, SessionActionKind::AutoAdvance})
        if (name == actionName(kind)) return kind;
    return std::nullopt;
}

// One output line (version 2) into event; empty on success. next: the output's place after the
// lines before, which no line goes behind.
std::string readOutputLine(Fields& f, audio::OutputEvent& event, std::int64_t& next) {
    const auto frame = f.number<std::int64_t>("frame", 0, kMaxSessionFrame);
    const JsonValue* name = f.get("output", JsonValue::Type::String, "a string");
    // Has to come before frame and name are dereferenced: either is empty once a fault is set.
    if (!f.error.empty()) return f.error;
    const auto kind = outputKind(name->text);
    if (!kind) return "unknown output event \"" + name->text + "\"";
    if (*frame < next)
        return "output frame " + std::to_string(*frame) + " goes back (the output was at " +
               std::to_string(next) + ")";
    event = audio::OutputEvent{*kind, *frame, 0};
    next = *frame;
    switch (*kind) {
    case OutputKind::SetVolume:
    case OutputKind::Volume:
        if (auto level = f.number<int>("volume", 0, MaxVolume)) event.value = *level;
        break;
    case OutputKind::Skip:
        // The lower bound makes a skip pass over at least one frame. A skip at 130327 to 132300
        // moves next to 132300, so a following output line at 131000 is refused and one at 132300
        // is accepted.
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
    return {};
}

} // namespace

std::string sessionHeaderLine(std::uint64_t seed, const std::string& dataFolder) {
    // The folder goes through jsonString because a path may hold quotes or backslashes, which
    // would otherwise break the line.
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

SessionLogReader::SessionLogReader(std::istream& in, std::string name)
    : in_(in), name_(std::move(name)) {}

SessionLogReader::Line SessionLogReader::fail(const std::string& message) {
    // A writer stopped mid-line (a full disk, a kill) leaves its last line unfinished: the
    // session ends where the whole lines before left it. Damage anywhere else is refused.
    if (unfinished_ && number_ > 1 && !tooLong_) {
        warning = name_ + " line " + std::to_string(number_) +
                  " is cut short; the session ends where line " + std::to_string(number_ - 1) +
                  " left it";
        return Line::Done;
    }
    error = name_ + " line " + std::to_string(number_) + ": " + message;
    return Line::Fault;
}

SessionLogReader::Line SessionLogReader::next() {
    // Both endings stick: calling again after a fault or the end gives the same answer and reads
    // nothing more from the stream.
    if (!error.empty()) return Line::Fault;
    if (finished_) return Line::Done;
    const Line line = read();
    if (line == Line::Done) finished_ = true;
    return line;
}

SessionLogReader::Line SessionLogReader::read() {
    SessionSnapshot& s = header;
    while (boundedLine(in_, line_, tooLong_, unfinished_)) {
        ++number_;
        if (tooLong_) return fail("longer than " + std::to_string(kMaxSessionLogLine) + " bytes");
        // Comes before parsing, so whatever follows the end line is refused for its place and not
        // for its content.
        if (ended_) return fail("a line after the end of the session");
        JsonObject object;
        if (auto e = parseFlatJsonObject(line_, object); !e.empty()) return fail(e);
        Fields f(object);
        if (number_ == 1) {
            if (!object.contains("session")) return fail("not a session log of corvane3-player");
            const JsonValue* format = f.get("session", JsonValue::Type::String, "a string");
            if (format && format->text != "corvane3-player")
                return fail("not a session log of corvane3-player");
            const auto given = f.number<int>("version", 1, 1'000'000);
            // Returned ahead of the remaining fields, so a newer log is refused for its version
            // even if its other fields differ too.
            if (given && *given > kSessionLogVersion)
                return fail("version " + std::to_string(*given) +
                            " is not known here (this program reads versions 1 to " +
                            std::to_string(kSessionLogVersion) + ")");
            if (given) version_ = *given;
            // Parsed from the text straight into 64 bits, so a seed above 2^53 keeps all its
            // digits.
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
            if (version_ < 2) return fail("an output line in a version 1 log");
            if (auto e = readOutputLine(f, output_, nextOutput_); !e.empty()) return fail(e);
            if (++outputs_ > kMaxSessionActions)
                return fail("more than " + std::to_string(kMaxSessionActions) + " output lines");
            // Output usually trails the actions, so the larger frame wins: after an action at
            // 132300, an output line at 129886 leaves the end at 132300.
            s.endFrame = std::max(s.endFrame, output_.frame);
            return Line::Output;
        }
        const auto frame = f.number<std::int64_t>("frame", 0, kMaxSessionFrame);
        const JsonValue* actionText = f.get("action", JsonValue::Type::String, "a string");
        if (!f.error.empty()) return fail(f.error);
        // With passes of 441 frames, 44100 is pass 100 and is accepted, while 44200 leaves a
        // remainder of 100 and is refused.
        if (*frame % static_cast<std::int64_t>(kFramesPerPass) != 0)
            return fail("frame " + std::to_string(*frame) + " does not start a pass (" +
                        std::to_string(kFramesPerPass) + " frames each)");
        if (*frame < lastAction_)
            return fail("frame " + std::to_string(*frame) + " goes back (the action before is at " +
                        std::to_string(lastAction_) + ")");
        // After a pause at 132300, a stop or the end line at 132300 is accepted and anything at
        // 132741 is refused. Output lines were handled above and are not held by this rule.
        if (paused_ && *frame != pausedAt_)
            return fail("frame " + std::to_string(*frame) + " moves on while paused (since " +
                        std::to_string(pausedAt_) + ")");
        lastAction_ = *frame;
        if (actionText->text == "end") {
            f.noOthers();
            if (!f.error.empty()) return fail(f.error);
            // Equality is allowed: a skip to 132300 fits an end at 132300, but not one at 131859,
            // a pass earlier.
            if (nextOutput_ > *frame)
                return fail("the session ends at frame " + std::to_string(*frame) +
                            ", before its output at " + std::to_string(nextOutput_));
            s.endFrame = *frame;
            ended_ = true;
            // Reads on instead of returning, so that a line after the end is noticed. Done comes
            // once the stream has no more.
            continue;
        }
        // Handed on as an output event, so callers need not know the version. The pass and pause
        // rules above have already been applied to it. In a version 2 log the same line falls
        // through to the unknown action fault.
        if (version_ == 1 && actionText->text == "volume") {
            // Version 1 kept the volume as the user's action, applied at its pass at once.
            const auto level = f.number<int>("volume", 0, MaxVolume);
            f.noOthers();
            if (!f.error.empty()) return fail(f.error);
            if (++outputs_ > kMaxSessionActions)
                return fail("more than " + std::to_string(kMaxSessionActions) + " volume lines");
            output_ = {OutputKind::SetVolume, *frame, *level};
            nextOutput_ = *frame;
            s.endFrame = std::max(s.endFrame, *frame);
            return Line::Output;
        }
        const auto kind = actionKind(actionText->text);
        if (!kind) return fail("unknown action \"" + actionText->text + "\"");
        action_ = SessionAction{*frame, *kind, 0};
        switch (*kind) {
        case SessionActionKind::Select:
            if (auto track = f.number<int>("track", 0, TrackCount - 1)) action_.value = *track;
            break;
        case SessionActionKind::AutoAdvance:
            if (const JsonValue* on = f.get("on", JsonValue::Type::Bool, "true or false"))
                action_.value = on->flag ? 1 : 0;
            break;
        case SessionActionKind::Pause:
        case SessionActionKind::Resume:
        case SessionActionKind::Stop: break;
        }
        f.noOthers();
        // A missing or bad track or switch leaves the value at 0, and this return keeps such an
        // action from reaching the caller.
        if (!f.error.empty()) return fail(f.error);
        if (++actions_ > kMaxSessionActions)
            return fail("more than " + std::to_string(kMaxSessionActions) + " actions");
        if (*kind == SessionActionKind::Pause) {
            paused_ = true;
            pausedAt_ = *frame;
        } else if (*kind != SessionActionKind::AutoAdvance) {
            paused_ = false;
        }
        s.endFrame = std::max(s.endFrame, *frame);
        return Line::Action;
    }
    // The end of input and a read error both end the loop, and only the stream's bad bit tells
    // them apart.
    if (in_.bad()) {
        error = name_ + ": reading failed";
        return Line::Fault;
    }
    if (number_ == 0) {
        error = name_ + " is empty";
        return Line::Fault;
    }
    // A log without an end line also finishes here, with endFrame at the latest frame seen.
    return Line::Done;
}

SessionLogRead readSessionLog(std::istream& in, const std::string& name, bool keepLines) {
    SessionLogReader reader(in, name);
    SessionLogRead r;
    for (;;) {
        switch (reader.next()) {
        case SessionLogReader::Line::Action:
            if (keepLines) r.session.actions.push_back(reader.action());
            // Goes on with the outer loop, while the break for Done and Fault only leaves the
            // switch and meets the break below it.
            continue;
        case SessionLogReader::Line::Output:
            if (keepLines) r.session.output.push_back(reader.output());
            continue;
        case SessionLogReader::Line::Done:
        case SessionLogReader::Line::Fault: break;
        }
        break;
    }
    // Copied after the loop because endFrame keeps growing while lines are read. On a fault, the
    // lines kept so far stay in the session, so a caller has to look at error first.
    r.session.seed = reader.header.seed;
    r.session.dataFolder = reader.header.dataFolder;
    r.session.endFrame = reader.header.endFrame;
    r.error = reader.error;
    r.warning = reader.warning;
    return r;
}

} // namespace c3::render
