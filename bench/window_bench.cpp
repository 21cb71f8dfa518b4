// Speed of a run into the window's listing field (offscreen, remarks on).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>

#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "main_window.h"

namespace {

// One run into a fresh window's field; the image has range(0) bytes.
void BM_RunIntoField(benchmark::State& state) {
    const auto path = tarnwick::bench::RandomImageFile(static_cast<std::size_t>(state.range(0)));
    const QString pathText = QString::fromStdString(path.string());
    std::int64_t blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<tarnwick::MainWindow>();
        window->showMessage = [](const QString&) {};
        state.ResumeTiming();
        window->DisassembleFile(pathText);
        state.PauseTiming();
        blocks += window->findChild<QPlainTextEdit*>("ListingField")->blockCount();
        window.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.counters["lines"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RunIntoField)->Arg(16384)->Arg(65535)->Unit(benchmark::kMillisecond)->Iterations(5);

// A second run appended to a field that already holds a full listing.
void BM_SecondRunIntoFullField(benchmark::State& state) {
    const auto path = tarnwick::bench::RandomImageFile(65535);
    const QString pathText = QString::fromStdString(path.string());
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<tarnwick::MainWindow>();
        window->DisassembleFile(pathText);
        state.ResumeTiming();
        window->DisassembleFile(pathText);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SecondRunIntoFullField)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
