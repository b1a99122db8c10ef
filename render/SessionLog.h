#pragma once
// The session log: a player's session as JSON lines, written while it plays
// (`corvane3-player --session-log FILE`) and read by `corvane3-render --replay FILE`.
//
//   {"session":"corvane3-player","version":1,"seed":123,"data":"/games/c3/"}
//   {"frame":0,"action":"volume","volume":7000}
//   {"frame":44100,"action":"select","track":3}
//   {"frame":132300,"action":"pause"}   {"frame":132300,"action":"resume"}
//   {"frame":132300,"action":"stop"}    {"frame":176400,"action":"auto_advance","on":true}
//   {"frame":220500,"action":"end"}
//
// The first line names the format, its version, the random seed and the data folder. Each
// further line is one of the user's actions with the frame at which it took effect: the first
// frame of a pass (a multiple of 441), never going backwards, not moving on while paused. The
// last line, written when the player closes, marks the end of the session; a log without it (a
// killed player) ends at its last action. A log is outside input: it is read strictly, and every
// fault is one line naming the line of the log.

#include "player/SessionRecord.h"

#include <cstdint>
#include <istream>
#include <string>

namespace c3::render {

inline constexpr int kSessionLogVersion = 1;
// Longer lines are refused before they are stored: a data folder's path fits many times over.
inline constexpr std::size_t kMaxSessionLogLine = 32 * 1024;
// About 290 days of music: past any session, and far inside the frame counter.
inline constexpr std::int64_t kMaxSessionFrame = std::int64_t{1} << 40;

std::string sessionHeaderLine(std::uint64_t seed, const std::string& dataFolder);
std::string sessionActionLine(const SessionAction& action);
std::string sessionEndLine(std::int64_t frame);

struct SessionLogRead {
    SessionSnapshot session; // endFrame: the end line's, else the last action's (0 for none)
    std::string error;       // empty: the log is usable
};

// name: how messages call the log ("session log mix.jsonl").
SessionLogRead readSessionLog(std::istream& in, const std::string& name);

} // namespace c3::render
