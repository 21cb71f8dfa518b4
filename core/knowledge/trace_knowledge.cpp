#include "trace_knowledge.h"

namespace tarnwick {

TraceKnowledge TraceKnowledgeOf(const InfoFile& info) {
    TraceKnowledge knowledge;
    knowledge.entries = info.entries;
    knowledge.entryRegisters = info.entryRegisters;
    knowledge.vectors = info.vectors;
    knowledge.noReturn = info.noReturn;
    knowledge.resetState = info.resetState;
    knowledge.rules = info.rules;
    knowledge.tuning = info.tuning;
    knowledge.code = info.code;
    knowledge.data = info.data;
    knowledge.text = info.text;
    knowledge.fill = info.fill;
    knowledge.tables = info.tables;
    knowledge.calls = info.calls;
    knowledge.moved = info.moved;
    knowledge.callRegister = info.callRegister;
    knowledge.callRegisterNamed = info.callRegisterNamed;
    knowledge.returnRegister = info.returnRegister;
    knowledge.packEntries = info.packEntries;
    knowledge.packCode = info.packCode;
    return knowledge;
}

}  // namespace tarnwick
