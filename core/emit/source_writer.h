// Assembler source from a traced image, in the syntax of the asm80 assembler
// (asm80 -m CDP1802), which assembles it back to the same bytes.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "knowledge/info_file.h"
#include "load/elfos_program.h"
#include "trace/code_trace.h"

namespace tarnwick {

struct SourceInput {
    const ByteImage& image;
    const std::vector<ImageRun>& runs;
    std::uint16_t origin = 0;
    const InstructionSet& set;
    const InfoFile& info;
    const TraceResult& trace;
    bool remarks = false;           // the listing's remark in each instruction's comment
    bool crossReference = false;    // a table of labels and their users at the end
    const ElfOsHeader* elfos = nullptr;  // the header in front of an Elf/OS program
};

// Calls onLine for each line of the source, without line ends: ORG for each
// run of loaded bytes, a label on every target (named from the info file
// where it names one), instructions with label operands, data as DB (text
// where printable, at most 16 bytes a line) and code addresses as DW; each
// line's comment gives its address and bytes. What the assembler cannot
// write as an instruction that gives the same bytes (a short branch on a
// page's last byte, a 68-page instruction, an instruction cut off by the end
// of the loaded bytes) is written as DB with the instruction in the comment.
void WriteSource(const SourceInput& input, const std::function<void(std::string_view)>& onLine);

}  // namespace tarnwick
