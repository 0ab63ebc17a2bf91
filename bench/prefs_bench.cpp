// How long the game stalls when it saves its settings: a flush of a store about the size the
// game keeps (100 keys of all three types), with the full fsync + rename path to a real folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/core/log.h"
#include "engine/prefs/prefs.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "zest-prefs-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

void Fill100() {
    for (int i = 0; i < 34; ++i) zest::Prefs::SetInt("Knife" + std::to_string(i), i * 7 - 100);
    for (int i = 0; i < 33; ++i) zest::Prefs::SetFloat("float_" + std::to_string(i), 0.1f * float(i) - 1.7f);
    for (int i = 0; i < 33; ++i)
        zest::Prefs::SetString("Knife" + std::to_string(i) + "_encryption_check", "0123456789abcdef0123456789abcdef");
}

void BM_Flush100Keys(benchmark::State& state) {
    TempFolder dir;
    if (dir.path.empty()) {
        state.SkipWithError("no temp folder");
        return;
    }
    zest::Prefs::Open(dir.path.string());
    Fill100();
    int32_t n = 0;
    for (auto _ : state) {
        zest::Prefs::SetInt("Knife0", ++n);  // one of the 100: marks the store dirty
        if (!zest::Prefs::Flush()) {
            state.SkipWithError("flush failed");
            break;
        }
    }
    zest::Prefs::OpenInMemory();
}
BENCHMARK(BM_Flush100Keys)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Reading the same file back, as at start-up.
void BM_Open100Keys(benchmark::State& state) {
    TempFolder dir;
    if (dir.path.empty()) {
        state.SkipWithError("no temp folder");
        return;
    }
    zest::Prefs::Open(dir.path.string());
    Fill100();
    if (!zest::Prefs::Flush()) state.SkipWithError("flush failed");
    for (auto _ : state) zest::Prefs::Open(dir.path.string());
    benchmark::DoNotOptimize(zest::Prefs::GetInt("Knife3"));
    zest::Prefs::OpenInMemory();
}
BENCHMARK(BM_Open100Keys)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
