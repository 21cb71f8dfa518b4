// The bytes a call takes after it, asked of an ordered chain of rules: what
// the info file says of the routine or of the register called through, then
// what the routine was seen to read when it came back, then (for a routine
// that moves its link by other means) a string that follows the call. The
// first rule that knows answers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "knowledge/trace_knowledge.h"
#include "trace/routine_model.h"

namespace tarnwick {

class ByteMap;

class InlineRules {
public:
    explicit InlineRules(const TraceKnowledge& info) : info_(info) {}

    // The info file's arguments of the routine at an address, or of the
    // calls through register n.
    const InlineArguments* OfRoutine(std::uint16_t routine) const;
    const InlineArguments* ThroughRegister(unsigned n) const;
    // The info file says the routine never comes back.
    bool NeverReturns(std::uint16_t routine) const;

    // What a routine that came back read after its call, where every return
    // agreed and it read a few bytes at most.
    std::optional<InlineArguments> SeenToRead(const Summary& summary) const;

    // A string after the call of a routine that moves its link itself.
    std::optional<InlineArguments> StringAfter(const ByteMap& map, std::int32_t position) const;

    // A string after every standard call of a routine outside the image:
    // where the image calls it (SEP of the call register and its address)
    // at two places or more, and each is followed by a string ended by a
    // zero byte, the routine prints the text after its call.
    const InlineArguments* StringAfterEachCall(const ByteMap& map, unsigned callRegister,
                                               std::uint16_t routine) const;

private:
    const TraceKnowledge& info_;
    mutable std::map<std::uint16_t, bool> stringAfterEachCall_;  // by routine, once looked at
};

// Claims the arguments the call at site takes after it, from position on;
// returns the position after them (no further than the bytes it could claim).
std::int32_t ClaimArguments(ByteMap& map, const InlineArguments* arguments, std::int32_t position,
                            std::uint16_t site);

}  // namespace tarnwick
