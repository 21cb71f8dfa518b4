// The small image every suite lists first: LDI #12, REQ, LBR #0000, and its
// listing as the window's listing file holds it.
#pragma once

#include <string_view>

namespace tarnwick::test {

inline constexpr std::string_view kWorkedBytes{"\xF8\x12\x7A\xC0\x00\x00", 6};

inline constexpr std::string_view kWorkedListing =
    "0000 F8 12\tLDI #12\r\n"
    "0002 7A\t\tREQ\r\n"
    "0003 C0 00 00 LBR #0000\r\n";

inline constexpr std::string_view kWorkedListingWithRemarks =
    "0000 F8 12\tLDI #12\t\t..Load D Immediate,D=12\r\n"
    "0002 7A\t\tREQ\t\t..Q=0\r\n"
    "0003 C0 00 00 LBR #0000\t\t..Long Branch, Rp.1=m(Rp), Rp.0=m(Rp+1)\r\n";

}  // namespace tarnwick::test
