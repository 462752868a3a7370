// Every benchmark program works in a scratch folder of its own below the
// system's temporary folder: `make bench` starts them in the source tree,
// and what the program's code writes beside itself (deb.log, settings
// files) must not land there. The folder goes when the program ends.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

class BenchScratchFolder {
public:
    BenchScratchFolder()
    {
        std::error_code error;
        folder_ = std::filesystem::temp_directory_path(error) / ("kzv_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_, error);
        if (!error) {
            std::filesystem::current_path(folder_, error);
        }
    }

    ~BenchScratchFolder()
    {
        std::error_code error;
        std::filesystem::current_path(folder_.parent_path(), error);
        std::filesystem::remove_all(folder_, error);
    }

private:
    std::filesystem::path folder_;
};

const BenchScratchFolder TheBenchScratchFolder;

}  // namespace
