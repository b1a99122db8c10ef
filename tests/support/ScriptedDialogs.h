#pragma once
// Stand-ins for the folder chooser and the message box that discovery and start-up show, so a
// test can answer the chooser and read what the user was told.

#include "gamedata/DataFolder.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace c3::test {

// Answers the chooser with the queued folders; cancels once they run out.
struct ScriptedChooser : FolderChooser {
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> titles; // one per time the chooser was shown
    std::optional<std::string> chooseFolder(const std::string& title) override {
        titles.push_back(title);
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

struct RecordedMessages : UserMessages {
    std::vector<std::string> shown;
    void showMessage(const std::string& text) override { shown.push_back(text); }
};

} // namespace c3::test
