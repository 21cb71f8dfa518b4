#include "inline_arguments.h"

#include <algorithm>

#include "trace/byte_map.h"

namespace tarnwick {

namespace {

// A routine that reads more bytes than this after its call is no call.
constexpr int kMostInlineBytes = 16;

}  // namespace

const InlineArguments* InlineRules::OfRoutine(std::uint16_t routine) const {
    for (const InlineArguments& call : info_.calls) {
        if (!call.viaRegister && call.routine == routine) {
            return &call;
        }
    }
    return nullptr;
}

const InlineArguments* InlineRules::ThroughRegister(unsigned n) const {
    for (const InlineArguments& call : info_.calls) {
        if (call.viaRegister == n) {
            return &call;
        }
    }
    return nullptr;
}

bool InlineRules::NeverReturns(std::uint16_t routine) const {
    const std::vector<std::uint16_t>& never = info_.noReturn;
    return std::find(never.begin(), never.end(), routine) != never.end();
}

std::optional<InlineArguments> InlineRules::SeenToRead(const Summary& summary) {
    const Frame& callee = summary.frame;
    if (!summary.agrees || callee.advanced < 0 || callee.advanced > kMostInlineBytes) {
        return std::nullopt;
    }
    InlineArguments arguments;
    arguments.kind = callee.string ? InlineArguments::Kind::String : InlineArguments::Kind::Bytes;
    arguments.count = static_cast<std::uint8_t>(callee.advanced);
    return arguments;
}

std::optional<InlineArguments> InlineRules::StringAfter(const ByteMap& map, std::int32_t position) {
    if (!map.StringAt(position)) {
        return std::nullopt;
    }
    InlineArguments string;
    string.kind = InlineArguments::Kind::String;
    return string;
}

std::int32_t ClaimArguments(ByteMap& map, const InlineArguments* arguments, std::int32_t position,
                            std::uint16_t site) {
    const Why why{Why::Kind::Argument, site};
    if (arguments == nullptr) {
        return position;
    }
    if (arguments->kind == InlineArguments::Kind::Bytes) {
        for (unsigned i = 0; i < arguments->count && map.Claim(position, ByteRole::Argument, why); ++i) {
            ++position;
        }
        return position;
    }
    while (map.Claim(position, ByteRole::Text, why)) {
        if (map.Byte(position++) == 0) {
            break;
        }
    }
    return position;
}

}  // namespace tarnwick
