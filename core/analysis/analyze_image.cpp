#include "analyze_image.h"

#include "isa/conventions.h"
#include "knowledge/trace_knowledge.h"
#include "load/elfos_program.h"
#include "trace/code_trace.h"

namespace tarnwick {

Analysis AnalyzeImage(const ByteImage& image, const LoadedImage& loaded, const InstructionSet& set,
                      const InfoFile& info, const std::vector<std::uint16_t>& entries) {
    std::vector<std::uint16_t> all = entries;
    for (const std::uint16_t start : loaded.starts) {
        if (loaded.Holds(start)) {
            all.push_back(start);
        }
    }
    const TraceKnowledge knowledge = TraceKnowledgeOf(info);
    TraceInput input{image, loaded.runs, loaded.origin, set, knowledge, all};
    input.namedEntries = entries.size();
    if (loaded.elfos) {
        // Elf/OS runs a program as a routine called the standard way: with
        // P = R3 and X = R2 (R4 and R5 its call and return, R6 the link).
        input.firstByteIsEntry = false;
        input.startRegisters.push_back({loaded.elfos->start, kElfOsStartP, kElfOsStartX});
    }
    Analysis analysis{TraceCode(input), {}};
    // Where code runs elsewhere, the names are of the memory it runs in.
    const RunningMemory* running = analysis.trace.running.get();
    analysis.symbols = SymbolTable({running != nullptr ? running->image : image,
                                    running != nullptr ? running->runs : loaded.runs, loaded.origin, set, info,
                                    analysis.trace});
    return analysis;
}

}  // namespace tarnwick
