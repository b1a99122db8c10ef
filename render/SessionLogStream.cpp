/*
 * Reads one session log through two independent readers, one for actions and one for output
 * events, and hands out one line per call. The constructor opens both; a source skips lines of
 * other kinds and ends at the file's end or the first fault, which error() then reports.
 */
#include "render/SessionLogStream.h"

#include "render/SessionLog.h"

#include <fstream>

namespace c3::render {

struct SessionLogStream::Reader {
    Reader(const std::string& path, const std::string& name)
        : file(path, std::ios::binary), lines(file, name) {}
    std::ifstream file;
    SessionLogReader lines;
    // The next line of the kind wanted; false at the end or at a fault.
    bool next(SessionLogReader::Line wanted) {
        for (;;) {
            const auto line = lines.next();
            if (line == wanted) return true;
            if (line == SessionLogReader::Line::Done || line == SessionLogReader::Line::Fault)
                return false;
        }
    }
};

SessionLogStream::SessionLogStream(std::string path, std::string name)
    : path_(std::move(path)), name_(std::move(name)), actions_(open()), output_(open()) {}

// Called while the constructor sets up its members, so path_ and name_ must stay declared ahead of
// the two readers.
std::shared_ptr<SessionLogStream::Reader> SessionLogStream::open() {
    auto reader = std::make_shared<Reader>(path_, name_);
    if (!reader->file) reader->lines.error = "cannot read " + path_ + " again";
    return reader;
}

ActionSource SessionLogStream::actions() {
    // The closure shares the reader, so it may outlive the stream; two sources from actions()
    // would share one position.
    return [reader = actions_](SessionAction& action) {
        if (!reader->next(SessionLogReader::Line::Action)) return false;
        action = reader->lines.action();
        return true;
    };
}

OutputSource SessionLogStream::output() {
    return [reader = output_](audio::OutputEvent& event) {
        if (!reader->next(SessionLogReader::Line::Output)) return false;
        event = reader->lines.output();
        return true;
    };
}

std::string SessionLogStream::error() const {
    for (const auto& reader : {actions_, output_})
        if (!reader->lines.error.empty())
            return reader->lines.error + " (it changed while replayed)";
    return {};
}

} // namespace c3::render
