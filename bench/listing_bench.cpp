// Speed of decoding and formatting whole images, and of the command-line run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "command_line.h"
#include "emit/listing_walk.h"
#include "job/disassembly_run.h"

namespace {

using namespace tarnwick;

std::unique_ptr<ByteImage> RandomImage() {
    auto image = std::make_unique<ByteImage>();
    const std::string bytes = bench::RandomBytes(image->size());
    std::copy(bytes.begin(), bytes.end(), image->begin());
    return image;
}

// Decode and format every instruction of a 65,535-byte random image; counts
// lines. The second argument is the CpuVariant.
void BM_ListRandomImage(benchmark::State& state) {
    const auto image = RandomImage();
    const bool remarksOn = state.range(0) != 0;
    const InstructionSet& set = InstructionSetFor(static_cast<CpuVariant>(state.range(1)));
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        WalkImage(*image, kMaxImageLength, remarksOn, 0, set,
                  [&](std::string_view line, std::int32_t) {
                      bytes += static_cast<std::int64_t>(line.size());
                      ++lines;
                  });
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * kMaxImageLength);
}
BENCHMARK(BM_ListRandomImage)
    ->ArgsProduct({{1, 0}, {static_cast<int>(CpuVariant::Cdp1802), static_cast<int>(CpuVariant::Cdp1804A)}})
    ->ArgNames({"remarks", "cpu"});

class NullChannel final : public cli::OutputChannel {
public:
    bool Write(std::string_view bytes) override {
        written += bytes.size();
        return true;
    }
    std::size_t written = 0;
};

// One whole command-line run (load from disk, walk, write out) on a file.
void RunCommandLineOn(benchmark::State& state, const std::filesystem::path& path,
                      std::vector<std::string_view> args) {
    const std::string pathText = path.string();
    args.push_back(pathText);
    std::size_t written = 0;
    for (auto _ : state) {
        NullChannel out;
        NullChannel err;
        std::istringstream in;
        if (cli::RunCommandLine(args, in, out, err) != cli::kSuccess) {
            state.SkipWithError("the run failed");
            break;
        }
        written = out.written;
    }
    state.counters["output bytes"] = static_cast<double>(written);
}

// The listing with remarks of a 65,535-byte random image, and its source
// with --asm (which must stay within three times the listing's time).
void BM_CommandLineRandomImage(benchmark::State& state, std::vector<std::string_view> args) {
    const auto path = bench::RandomImageFile(kMaxImageLength);
    RunCommandLineOn(state, path, std::move(args));
    std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(BM_CommandLineRandomImage, listing, {"--remarks"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommandLineRandomImage, asm, {"--asm", "--remarks"})->Unit(benchmark::kMillisecond);

// The same for the largest sample ROM, whose code the trace follows.
void BM_CommandLineRom(benchmark::State& state, std::vector<std::string_view> args) {
    const auto path = std::filesystem::path(TARNWICK_CORPUS_DIR) / "picodiskless.bin";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("sample images not found");
        return;
    }
    RunCommandLineOn(state, path, std::move(args));
}
BENCHMARK_CAPTURE(BM_CommandLineRom, listing, {"--remarks", "--origin", "8000"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommandLineRom, asm, {"--asm", "--remarks", "--origin", "8000"})->Unit(benchmark::kMillisecond);

// One command-line call listing every image of the corpus with --to-file and remarks.
void BM_CommandLineCorpusToFile(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "tarnwick-bench-corpus";
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(TARNWICK_CORPUS_DIR)) {
        if (entry.path().extension() == ".bin") {
            const auto copy = folder / entry.path().filename();
            std::filesystem::copy_file(entry.path(), copy,
                                       std::filesystem::copy_options::overwrite_existing);
            paths.push_back(copy.string());
        }
    }
    if (paths.empty()) {
        state.SkipWithError("sample images not found");
        return;
    }
    std::vector<std::string_view> args = {"--to-file", "--remarks"};
    args.insert(args.end(), paths.begin(), paths.end());
    for (auto _ : state) {
        NullChannel out;
        NullChannel err;
        std::istringstream in;
        if (cli::RunCommandLine(args, in, out, err) != cli::kSuccess) {
            state.SkipWithError("listing failed");
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CommandLineCorpusToFile)->Unit(benchmark::kMillisecond);

// Each image of the shared corpus, remarks on.
void BM_ListCorpusImage(benchmark::State& state, const char* name) {
    const auto path = std::filesystem::path(TARNWICK_CORPUS_DIR) / name;
    auto image = std::make_unique<ByteImage>();
    const LoadResult load = LoadInputFile(path, InputFormat::Binary, SpecialFiles::Read, *image);
    if (load.outcome != LoadOutcome::Loaded) {
        state.SkipWithError("sample image not found");
        return;
    }
    std::int64_t lines = 0;
    for (auto _ : state) {
        WalkImage(*image, load.image.length, true, 0, InstructionSetFor(CpuVariant::Cdp1802),
                  [&](std::string_view line, std::int32_t) {
                      benchmark::DoNotOptimize(line.data());
                      ++lines;
                  });
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * load.image.length);
}
BENCHMARK_CAPTURE(BM_ListCorpusImage, picodiskless, "picodiskless.bin");
BENCHMARK_CAPTURE(BM_ListCorpusImage, vis1802, "vis1802.bin");

}  // namespace

BENCHMARK_MAIN();
