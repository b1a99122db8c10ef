#pragma once
// The session log: a player's session as JSON lines, written while it plays
// (`corvane3-player --session-log FILE`) and read by `corvane3-render --replay FILE`.
//
//   {"session":"corvane3-player","version":2,"seed":123,"data":"/games/c3/"}
//   {"frame":0,"output":"set_volume","volume":7000}
//   {"frame":44100,"action":"select","track":3}
//   {"frame":60417,"output":"volume","volume":4000}
//   {"frame":132300,"action":"pause"}
//   {"frame":129886,"output":"pause"}
//   {"frame":132300,"action":"stop"}
//   {"frame":130327,"output":"skip","to":132300}
//   {"frame":132300,"output":"resume"}
//   {"frame":176400,"action":"auto_advance","on":true}
//   {"frame":220500,"action":"end"}
//
// The first line names the format, its version, the random seed and the data folder. Two kinds
// of line follow, each kind in its own order, interleaved as they happened:
// - "action": one of the user's actions (select, pause, resume, stop, auto_advance) with the
//   frame at which the player took it: the first frame of a pass (a multiple of 441), never
//   going backwards, not moving on while paused. The engine's pause and resume are among them.
// - "output": where the output stage changed what is heard, at the frame of the music where it
//   started: any frame, never going backwards (a skip's next line is at or past its "to"), and
//   usually behind the latest action's frame, since the output plays what was mixed ahead.
//   set_volume: the volume (0..10000) from here on at once (the output's start); volume: the
//   volume ramps there over 441 frames; pause: the fade-out of 441 frames starts, after which
//   no frame is heard until the resume; resume: the fade-in of 441 frames starts; skip: the
//   frames up to "to" (exclusive) are never heard (what was mixed ahead of a Stop while paused,
//   or of a Stop or selection while playing, which the output cuts with a pause and a resume).
// The last line, written when the player closes, marks the end of the session (at or past every
// line's frame); a log without it (a killed player) ends at its latest frame. Version 1 (no
// output lines; the volume an action, {"frame":0,"action":"volume","volume":7000}, applied at
// once at its frame) is still read. A log is outside input: it is read strictly, and every fault
// is one line naming the line of the log; only an unfinished last line (no newline: its writer
// stopped mid-line) is left out with a warning, the session ending where the line before left it.

#include "player/SessionRecord.h"

#include <cstdint>
#include <istream>
#include <string>

namespace c3::render {

inline constexpr int kSessionLogVersion = 2;
// Longer lines are refused before they are stored: a data folder's path fits many times over.
inline constexpr std::size_t kMaxSessionLogLine = 32 * 1024;
// About 290 days of music: past any session, and far inside the frame counter.
inline constexpr std::int64_t kMaxSessionFrame = std::int64_t{1} << 40;

std::string sessionHeaderLine(std::uint64_t seed, const std::string& dataFolder);
std::string sessionActionLine(const SessionAction& action);
std::string sessionOutputLine(const audio::OutputEvent& event);
std::string sessionEndLine(std::int64_t frame);

struct SessionLogRead {
    SessionSnapshot session; // endFrame: the end line's, else the latest line's (0 for none)
    std::string error;       // empty: the log is usable
    std::string warning;     // a last line cut short, left out: one line saying so
};

// name: how messages call the log ("session log mix.jsonl"). Without keepLines only the header
// and the end are kept (the log is checked all the same): for a replay that streams its lines.
SessionLogRead readSessionLog(std::istream& in, const std::string& name, bool keepLines = true);

// Reads a log strictly, a line at a time, holding nothing of the lines before: readSessionLog
// keeps what it reads, a replay streams its actions and its output from a reader each.
class SessionLogReader {
  public:
    enum class Line { Action, Output, Done, Fault };
    SessionLogReader(std::istream& in, std::string name);
    // The next action or output line; Done at the end of the session (a cut-short last line
    // leaves a warning), Fault with error.
    Line next();
    const SessionAction& action() const { return action_; }
    const audio::OutputEvent& output() const { return output_; }

    SessionSnapshot header; // seed and data folder; endFrame as far as it was read
    std::string error;
    std::string warning;

  private:
    Line read();
    Line fail(const std::string& message);

    std::istream& in_;
    std::string name_;
    std::string line_;
    SessionAction action_;
    audio::OutputEvent output_;
    std::size_t number_ = 0;
    std::size_t actions_ = 0;
    std::size_t outputs_ = 0;
    int version_ = kSessionLogVersion;
    bool tooLong_ = false;
    bool unfinished_ = false;
    bool ended_ = false;
    bool finished_ = false;
    bool paused_ = false;
    std::int64_t pausedAt_ = 0;
    std::int64_t lastAction_ = 0; // frame of the latest action line
    std::int64_t nextOutput_ = 0; // the output's place after its latest line
};

} // namespace c3::render
