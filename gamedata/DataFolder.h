#pragma once
// Finding the game's data folder at start-up and remembering it in config.ini at shutdown.
// Qt-free: the folder chooser and the message box come in through the two small interfaces below.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace c3 {

class ConfigIni;

// The file whose presence marks a folder as the game's data folder.
inline constexpr const char* ProbeFile = "COMM/COMM_SqueeChirp.wav";
inline constexpr const char* ChooserTitle = "Please select your Corvane III folder";
inline constexpr const char* GameRequiredMessage =
    "Corvane III is required to use this application";
inline constexpr const char* WrongFolderMessage =
    "Can't find the required files in the selected folder";

// The settings file unless the command line names another: config.ini in the current folder.
inline constexpr const char* DefaultConfigPath = "./config.ini";

// Built-in candidates, tried in order after the remembered folder.
std::vector<std::string> DefaultDataFolders();

// Whether prefix + ProbeFile exists. Paths are formed by plain concatenation, so a prefix without
// its trailing "/" fails, and so does an empty one.
bool HoldsGameData(const std::string& prefix);

// The data folder remembered in the config.ini at configPath; empty when none is.
std::string RememberedDataFolder(const std::string& configPath);
// Remembers folder in the config.ini at configPath, keeping everything else in it. Returns an
// empty string on success, otherwise a message for the user.
std::string RememberDataFolderIn(const std::string& configPath, const std::string& folder);
// The same, into a file about to be saved with other changes.
void StoreDataFolder(ConfigIni& ini, const std::string& folder);

class FolderChooser {
  public:
    virtual ~FolderChooser() = default;
    // Shows a modal folder chooser; nullopt when the user cancels.
    virtual std::optional<std::string> chooseFolder(const std::string& title) = 0;
};

class UserMessages {
  public:
    virtual ~UserMessages() = default;
    // Shows a modal message box and returns when the user has closed it.
    virtual void showMessage(const std::string& text) = 0;
};

class DataFolderDiscovery {
  public:
    // chosenOut receives each chosen path as one line. configPath is the settings file, by
    // default config.ini in the current folder.
    DataFolderDiscovery(FolderChooser& chooser, UserMessages& messages, std::ostream& chosenOut,
                        std::vector<std::string> candidates = DefaultDataFolders(),
                        std::string configPath = DefaultConfigPath);

    // Remembered folder, then the built-in candidates, then the chooser; tells the user when
    // there is still none.
    void LocateDataFolder();
    // The chooser loop: asks again after a folder without game data, until found or cancelled.
    void AskForDataFolder();
    // Writes config/source when a folder is known. Returns an empty string on success (or when
    // there is nothing to write), otherwise a message for the user.
    std::string RememberDataFolder() const;

    const std::string& configPath() const { return configPath_; }

    // Path prefix of the data folder, ending in "/"; empty while none is known.
    std::string DataFolder;
    bool DataFolderFound = false;

  private:
    FolderChooser& chooser_;
    UserMessages& messages_;
    std::ostream& chosenOut_;
    std::vector<std::string> candidates_;
    std::string configPath_;
};

} // namespace c3
