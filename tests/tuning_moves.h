// For each of the trace's parameters, a value it moves to and a fixture (in
// tests/data/trace) or truth map (in tests/data/truth) whose bytes the trace
// then takes otherwise: the parameter matters, and this is where.
#pragma once

#include <string_view>

namespace tarnwick::test {

struct TuningMove {
    std::string_view parameter;
    int value;
    std::string_view fixture;  // a fixture's name, or
    std::string_view map;      // a truth map's file name
};

inline constexpr TuningMove kTuningMoves[] = {
    {"gapInstructions", 12, "found", ""},
    {"gapInstructions", 5, "", "pixietty.truth"},
    {"vouchedInstructions", 2, "found", ""},
    {"gapRounds", 3, "", "edtasm.truth"},
    {"vectorTable", 4, "vectors3", ""},
    {"tableWords", 5, "found", ""},
    {"dispatchWords", 17, "dispatch", ""},
    {"dispatchTargets", 9, "dispatch", ""},
    {"commands", 4, "commands", ""},
    {"unknownCommands", 7, "monitor", ""},
    {"codeFields", 9, "codefields", ""},
    {"sharedFields", 3, "sharedfields", ""},
    {"callLoadNear", 1, "", "tinybasic.truth"},
    {"routineLooked", 8, "calls", ""},
    {"mostInlineBytes", 2, "", "rcbasic.truth"},
    {"statesPerContext", 8, "", "tinybasic.truth"},
    {"choiceBits", 3, "", "s2bios.truth"},
    {"choiceBits", 1, "choices", ""},
};

}  // namespace tarnwick::test
