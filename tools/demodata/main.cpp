// corvane3-make-demo-data DIR: writes DIR/C3Data/, a data folder with a synthesised file for
// every stem the track scripts can play, and prints the folder to give the player.

#include "tools/demodata/DemoDataSet.h"
#include "tools/demodata/StemList.h"

#include <chrono>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    bool verbose = false;
    const char* dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) verbose = true;
        else if (!dir) dir = argv[i];
        else dir = nullptr, argc = 0;
    }
    if (!dir) {
        std::cerr << "usage: corvane3-make-demo-data [-v] DIR\n"
                     "Writes DIR/C3Data/ with a synthesised file for every stem of the track\n"
                     "scripts and prints the data folder to give the player.\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto names = c3::demo::scriptStemNames();
    const auto result = c3::demo::makeDemoData(dir, names, verbose ? &std::cerr : nullptr);
    for (const auto& name : result.skipped)
        std::cerr << "skipped a stem name that cannot be a file name: \"" << name << "\"\n";
    if (!result.ok) {
        std::cerr << "corvane3-make-demo-data: " << result.error << "\n";
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.upToDate)
        std::cerr << "demo data up to date (" << names.size() << " stems)\n";
    else
        std::cerr << "wrote " << result.written << " stem files in " << seconds << " s\n";
    std::cout << c3::demo::dataFolderPrefix(dir) << "\n";
    return 0;
}
