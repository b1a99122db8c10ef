#include "gamedata/DataFolder.h"

#include "gamedata/ConfigIni.h"

#include <filesystem>
#include <ostream>

namespace c3 {
namespace {

namespace fs = std::filesystem;

// Where config.ini keeps the data folder.
constexpr const char* kSection = "config";
constexpr const char* kKey = "source";

// Absolute, with "." and ".." resolved lexically (symbolic links are left alone), and without a
// trailing "/" so that appending "/C3Data/" gives a clean path.
std::string expanded(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) p = path;
    std::string s = p.lexically_normal().string();
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

struct ChoiceRow {
    const char* subPath;
    const char* base; // appended to the chosen path, then expanded; nullptr: the chosen path as is
};

// The user may pick the game folder (rows 1-2), the data folder or a folder beside it (3-4), an
// application bundle (5), or a folder one level inside the data folder (6-7).
constexpr ChoiceRow kChoiceRows[] = {
    {"/C3Data/", nullptr},
    {"/C3DATA/", nullptr},
    {"/../C3Data/", "/.."},
    {"/../C3DATA/", "/.."},
    {"/Contents/Resources/corvane3/C3Data/", "/Contents/Resources/corvane3"},
    {"/../../C3Data/", "/../.."},
    {"/../../C3DATA/", "/../.."},
};

} // namespace

std::vector<std::string> DefaultDataFolders() {
    return {"/"};
}

bool HoldsGameData(const std::string& prefix) {
    std::error_code ec;
    return !prefix.empty() && fs::exists(prefix + ProbeFile, ec);
}

std::string RememberedDataFolder(const std::string& configPath) {
    return ConfigIni(configPath).read(kSection, kKey);
}

void StoreDataFolder(ConfigIni& ini, const std::string& folder) {
    ini.write(kSection, kKey, folder);
}

std::string RememberDataFolderIn(const std::string& configPath, const std::string& folder) {
    ConfigIni ini(configPath);
    StoreDataFolder(ini, folder);
    return ini.save();
}

DataFolderDiscovery::DataFolderDiscovery(FolderChooser& chooser, UserMessages& messages,
                                         std::ostream& chosenOut,
                                         std::vector<std::string> candidates,
                                         std::string configPath)
    : chooser_(chooser), messages_(messages), chosenOut_(chosenOut),
      candidates_(std::move(candidates)), configPath_(std::move(configPath)) {}

void DataFolderDiscovery::LocateDataFolder() {
    DataFolderFound = true;

    const std::string remembered = RememberedDataFolder(configPath());
    if (HoldsGameData(remembered)) {
        DataFolder = remembered;
        return;
    }
    for (const auto& candidate : candidates_) {
        if (HoldsGameData(candidate)) {
            DataFolder = candidate;
            return;
        }
    }

    DataFolderFound = false;
    AskForDataFolder();
    if (DataFolder.empty()) messages_.showMessage(GameRequiredMessage);
}

void DataFolderDiscovery::AskForDataFolder() {
    for (;;) {
        const auto chosen = chooser_.chooseFolder(ChooserTitle);
        if (!chosen) return;
        const std::string& d = *chosen;
        chosenOut_ << d << std::endl;

        for (const auto& row : kChoiceRows) {
            if (!HoldsGameData(d + row.subPath)) continue;
            const std::string base = row.base ? expanded(d + row.base) : d;
            DataFolder = base + "/C3Data/";
            if (!HoldsGameData(DataFolder)) DataFolder = base + "/C3DATA/";
            DataFolderFound = true;
            return;
        }
        messages_.showMessage(WrongFolderMessage);
    }
}

std::string DataFolderDiscovery::RememberDataFolder() const {
    if (DataFolder.empty()) return {};
    return RememberDataFolderIn(configPath(), DataFolder);
}

} // namespace c3
