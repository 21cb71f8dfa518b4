// What asm80's listing of --asm source says each byte is.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tarnwick::test {

enum class ListedRole { Opcode, Operand, Address, Data };

// Reads an asm80 listing: per address, Opcode and Operand for instruction
// lines, Address for DW, Data for DB. end is the address past the last byte.
std::map<std::uint16_t, ListedRole> ListedRoles(const std::string& listing, std::uint32_t end);

}  // namespace tarnwick::test
