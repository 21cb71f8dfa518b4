// What the trace found, in words for the user: the shares of code and data,
// what it inferred (--report), and why a byte is what it is (--why).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/info_file.h"
#include "trace/trace_result.h"

namespace tarnwick {

// "source: 1234 of 4096 bytes written as instructions (30%), 2862 as data"
std::string SharesText(const TraceResult& trace);

// What the trace inferred, a line each: each routine it saw come back, with
// how many places call it and what it reads after the call ("routine 019C:
// 12 calls, returns after 1 inline byte"); each SEP where a path ended on a
// register it did not know, with the info line that would go on; and where
// paths leave the loaded bytes, by target.
std::vector<std::string> TraceNotes(const TraceResult& trace);

// Where a rule said otherwise than a user's line, which held, a line for
// each line and rule: "rom.info: line 4: code 0004-0009 holds over the fill
// rule at 0005 (two IDLs or four FF bytes in a row are no code)". infoName
// names the user's info file.
std::vector<std::string> OverruledNotes(const TraceResult& trace, std::uint16_t origin, const InfoFile& info,
                                        std::string_view infoName);

// Why the byte at address is what it is, and what led there, back to where
// the path started: "why 0103: an instruction: the instruction at 0101 goes
// on to it; 0101: ...; 0100: an instruction: code starts there (the reset)".
std::string WhyText(const TraceResult& trace, std::uint16_t origin, std::uint16_t address);

}  // namespace tarnwick
