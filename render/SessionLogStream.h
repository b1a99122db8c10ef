#pragma once
// A session log played again without holding it: its actions and its output events are read as
// the replay reaches them, each from a reader of its own over the file, so a log of a million
// actions costs what one line does. The log was checked whole before (readSessionLog without its
// lines); a reader that finds it otherwise now (the file changed meanwhile) ends its lines there
// and says so in error(). Threads: the renderer's.

#include "render/ReplayGain.h"
#include "render/SessionReplay.h"

#include <memory>
#include <string>

namespace c3::render {

class SessionLogStream {
  public:
    SessionLogStream(std::string path, std::string name);
    ActionSource actions();
    OutputSource output();
    // Empty while every line read so far was as when the log was checked.
    std::string error() const;

  private:
    struct Reader;
    std::shared_ptr<Reader> open();
    std::string path_;
    std::string name_;
    std::shared_ptr<Reader> actions_;
    std::shared_ptr<Reader> output_;
};

} // namespace c3::render
