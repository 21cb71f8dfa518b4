#include "trace_knowledge.h"

namespace tarnwick {

TraceKnowledge TraceKnowledgeOf(const InfoFile& info) {
    return {
        .entries = info.entries,
        .entryRegisters = info.entryRegisters,
        .vectors = info.vectors,
        .noReturn = info.noReturn,
        .resetState = info.resetState,
        .rules = info.rules,
        .tuning = info.tuning,
        .code = info.code,
        .data = info.data,
        .text = info.text,
        .fill = info.fill,
        .tables = info.tables,
        .calls = info.calls,
        .moved = info.moved,
        .callRegister = info.callRegister,
        .callRegisterNamed = info.callRegisterNamed,
        .returnRegister = info.returnRegister,
        .packEntries = info.packEntries,
        .packCode = info.packCode,
    };
}

}  // namespace tarnwick
