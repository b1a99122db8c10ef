#pragma once
// The Qt folder chooser and message box behind the data folder discovery's interfaces.

#include "gamedata/DataFolder.h"

#include <QString>

namespace c3 {

// A modal message box with the text and an OK button, titled with the application's name.
void showPlainMessage(const QString& text);

class QtFolderChooser final : public FolderChooser {
  public:
    std::optional<std::string> chooseFolder(const std::string& title) override;
};

class QtMessages final : public UserMessages {
  public:
    void showMessage(const std::string& text) override;
};

} // namespace c3
