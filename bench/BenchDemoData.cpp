#include "bench/BenchDemoData.h"

#include "demodata/DemoDataSet.h"
#include "demodata/StemList.h"

#include <cstdlib>
#include <filesystem>

namespace c3::bench {

const std::string& demoData() {
    // The demo data set skips the work when it is already complete.
    static const std::string folder = [] {
        const char* env = std::getenv("C3_BENCH_DEMO_DIR");
        const std::filesystem::path dir =
            env ? std::filesystem::path(env)
                : std::filesystem::temp_directory_path() / "c3-bench-demo";
        const auto result = demo::makeDemoData(dir, demo::scriptStemNames());
        if (!result.ok) return std::string();
        return demo::dataFolderPrefix(dir);
    }();
    return folder;
}

} // namespace c3::bench
