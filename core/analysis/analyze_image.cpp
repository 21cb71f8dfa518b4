#include "analyze_image.h"

#include <algorithm>
#include <memory>

#include "isa/conventions.h"
#include "load/elfos_program.h"
#include "trace/code_trace.h"

namespace tarnwick {

namespace {

// The file's bytes with a copy of each of the info file's moved runs where
// it runs; none where nothing runs elsewhere.
std::shared_ptr<const RunningMemory> RunningMemoryOf(const ByteImage& image, const LoadedImage& loaded,
                                                     const InfoFile& info) {
    if (info.moved.empty()) {
        return nullptr;
    }
    auto running = std::make_shared<RunningMemory>();
    running->image = image;
    running->runs = loaded.runs;
    for (const MovedCode& code : info.moved) {
        const MovedRun moved{PositionAt(code.range.first, loaded.origin), PositionAt(code.at, loaded.origin),
                             code.range.last - code.range.first + 1};
        std::copy_n(image.begin() + moved.source, moved.length, running->image.begin() + moved.start);
        running->runs.push_back({moved.start, moved.start + moved.length});
        running->moved.push_back(moved);
    }
    std::sort(running->runs.begin(), running->runs.end(),
              [](const ImageRun& a, const ImageRun& b) { return a.start < b.start; });
    std::sort(running->moved.begin(), running->moved.end(),
              [](const MovedRun& a, const MovedRun& b) { return a.source < b.source; });
    return running;
}

// The info file with each moved run's bytes, where the file holds them,
// declared data: the program copies them from there, and runs them elsewhere.
InfoFile WithMovedBytesData(const InfoFile& info) {
    InfoFile with = info;
    for (const MovedCode& code : info.moved) {
        with.data.push_back(code.range);
    }
    return with;
}

// The trace of image's loaded runs as the program runs them.
Analysis AnalyzeMemory(const ByteImage& image, const LoadedImage& loaded, const std::vector<ImageRun>& runs,
                       const InstructionSet& set, const InfoFile& info, const std::vector<std::uint16_t>& entries) {
    std::vector<std::uint16_t> all = entries;
    for (const std::uint16_t start : loaded.starts) {
        if (loaded.Holds(start)) {
            all.push_back(start);
        }
    }
    TraceInput input{image, runs, loaded.origin, set, info, all};
    input.namedEntries = entries.size();
    if (loaded.elfos) {
        // Elf/OS runs a program as a routine called the standard way: with
        // P = R3 and X = R2 (R4 and R5 its call and return, R6 the link).
        input.firstByteIsEntry = false;
        input.startRegisters.push_back({loaded.elfos->start, kElfOsStartP, kElfOsStartX});
    }
    Analysis analysis{TraceCode(input), {}, nullptr};
    analysis.symbols = SymbolTable({image, runs, loaded.origin, set, info, analysis.trace});
    return analysis;
}

}  // namespace

Analysis AnalyzeImage(const ByteImage& image, const LoadedImage& loaded, const InstructionSet& set,
                      const InfoFile& info, const std::vector<std::uint16_t>& entries) {
    std::shared_ptr<const RunningMemory> running = RunningMemoryOf(image, loaded, info);
    if (running) {
        const InfoFile with = WithMovedBytesData(info);
        Analysis analysis = AnalyzeMemory(running->image, loaded, running->runs, set, with, entries);
        analysis.trace.loadedBytes = LoadedByteCount(loaded.runs);
        analysis.running = std::move(running);
        return analysis;
    }
    return AnalyzeMemory(image, loaded, loaded.runs, set, info, entries);
}

}  // namespace tarnwick
