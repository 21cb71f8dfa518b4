// What the analysis of an image gives the writers, all of it settled before
// a line is written: what each byte is (with why, the calls seen, the places
// the trace could not go on, the paths that leave the image) and the names.
#pragma once

#include "analysis/symbol_table.h"
#include "trace/trace_result.h"

namespace tarnwick {

struct Analysis {
    TraceResult trace;
    SymbolTable symbols;
};

}  // namespace tarnwick
