#include "inline_arguments.h"

#include <algorithm>

#include "trace/byte_map.h"

namespace tarnwick {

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

std::optional<InlineArguments> InlineRules::SeenToRead(const Summary& summary) const {
    const Frame& callee = summary.frame;
    if (!summary.agrees || callee.advanced < 0 || callee.advanced > info_.tuning.mostInlineBytes) {
        return std::nullopt;
    }
    InlineArguments arguments;
    arguments.kind = callee.string ? InlineArguments::Kind::String : InlineArguments::Kind::Bytes;
    arguments.count = static_cast<std::uint8_t>(callee.advanced);
    return arguments;
}

std::optional<InlineArguments> InlineRules::StringAfter(const ByteMap& map, std::int32_t position) const {
    if (!info_.rules.On(TraceRule::Strings) || !map.StringAt(position)) {
        return std::nullopt;
    }
    InlineArguments string;
    string.kind = InlineArguments::Kind::String;
    return string;
}

const InlineArguments* InlineRules::StringAfterEachCall(const ByteMap& map, unsigned callRegister,
                                                     std::uint16_t routine) const {
    static const InlineArguments kString{0, std::nullopt, InlineArguments::Kind::String, 0};
    if (!info_.rules.On(TraceRule::Strings)) {
        return nullptr;
    }
    const auto [known, fresh] = stringAfterEachCall_.try_emplace(routine, false);
    if (!fresh) {
        return known->second ? &kString : nullptr;
    }
    const auto text = [&](std::int32_t at) { return map.TextBeforeZero(at, false).value_or(0) >= 1; };
    const auto sep = static_cast<std::uint8_t>(0xD0 | callRegister);
    int calls = 0;
    for (std::int32_t at = 0; at + 3 < map.Size(); ++at) {
        if (map.Loaded(at) && map.Loaded(at + 1) && map.Loaded(at + 2) && map.Byte(at) == sep &&
            map.WordAt(at + 1) == routine) {
            if (!text(at + 3)) {
                return nullptr;
            }
            ++calls;
        }
    }
    known->second = calls >= 2;
    return known->second ? &kString : nullptr;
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
