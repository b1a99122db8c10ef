#pragma once
// One trace event as one line of JSON (without the newline), the renderer's --events format.

#include "engine/Trace.h"

#include <string>

namespace c3::render {

std::string eventJson(const TraceEvent& event);

// The kind as the events name it ("select", "start", "now_playing", ...).
const char* kindName(TraceKind kind);

// s as a JSON string literal, quotes included.
std::string jsonString(const std::string& s);

} // namespace c3::render
