/*
 * Turns a trace event into one JSON object by appending to a string. Time and kind come first,
 * then the fields that the event's kind calls for. Text values go through jsonString; keys are
 * written as they are.
 */
#include "render/EventJson.h"

#include <cmath>
#include <cstdio>

namespace c3::render {

const char* kindName(TraceKind kind) {
    switch (kind) {
    case TraceKind::Select: return "select";
    case TraceKind::Start: return "start";
    case TraceKind::Missing: return "missing";
    case TraceKind::Fade: return "fade";
    case TraceKind::Wrap: return "wrap";
    case TraceKind::End: return "end";
    case TraceKind::NowPlaying: return "now_playing";
    case TraceKind::Phase: return "phase";
    case TraceKind::Advance: return "advance";
    case TraceKind::Stop: return "stop";
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new kind has no name.
    return "unknown";
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            // The cast matters where char is signed: the bytes of a UTF-8 sequence would be
            // negative there, pass as below 0x20 and be escaped one by one. As unsigned they are
            // copied unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

namespace {

class Line {
  public:
    Line(double t, const char* ev) {
        // Whole milliseconds, so the text does not depend on how a time was summed.
        const long long ms = std::llround(t * 1000.0);
        char buf[48];
        // Two integers rather than a floating-point format, so the locale can't change the decimal
        // point. A time of 12.3456 gives 12346 ms and is written 12.346; the padding turns 5 ms
        // into .005.
        std::snprintf(buf, sizeof buf, "{\"t\":%lld.%03lld,\"ev\":", ms / 1000, ms % 1000);
        s_ = buf;
        s_ += jsonString(ev);
    }
    Line& num(const char* key, long long v) {
        key_(key);
        s_ += std::to_string(v);
        return *this;
    }
    Line& str(const char* key, const std::string& v) {
        key_(key);
        s_ += jsonString(v);
        return *this;
    }
    Line& boolean(const char* key, bool v) {
        key_(key);
        s_ += v ? "true" : "false";
        return *this;
    }
    std::string done() { return s_ + "}"; }

  private:
    // The leading comma is right every time because the constructor has already written two
    // members. The key is not escaped, so it must hold no quote, backslash or control character.
    void key_(const char* key) {
        s_ += ",\"";
        s_ += key;
        s_ += "\":";
    }
    std::string s_;
};

} // namespace

std::string eventJson(const TraceEvent& e) {
    Line line(e.t, kindName(e.kind));
    const auto voice = static_cast<long long>(e.voice);
    switch (e.kind) {
    case TraceKind::Select: line.num("track", e.track).str("name", e.name); break;
    case TraceKind::Start:
        line.num("voice", voice).str("stem", e.stem).str("mode", e.loop ? "loop" : "once");
        line.num("volume", e.volume);
        // Only a loop carries these three; a reader of a "once" start must not expect them.
        if (e.loop) line.num("fade_in", e.fadeIn).num("hold", e.hold).num("fade_out", e.fadeOut);
        break;
    case TraceKind::Missing:
    case TraceKind::Wrap:
    case TraceKind::End: line.num("voice", voice).str("stem", e.stem); break;
    case TraceKind::Fade:
        line.num("voice", voice)
            .str("stem", e.stem)
            .num("ticks", e.ticks)
            .boolean("auto", e.automatic);
        break;
    case TraceKind::NowPlaying: line.num("track", e.track).str("text", e.text); break;
    case TraceKind::Phase:
        // Any phase other than 0 is written as "rest".
        line.str("phase", e.phase == 0 ? "play" : "rest").num("wait", e.wait);
        break;
    case TraceKind::Advance: line.num("from", e.from).num("to", e.to); break;
    case TraceKind::Stop: break;
    }
    return line.done();
}

} // namespace c3::render
