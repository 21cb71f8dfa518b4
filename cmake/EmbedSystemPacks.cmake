# Writes OUTPUT, a C++ file holding each systems/*.info as a SystemPack named
# after the file: the packs are built into the program.
file(GLOB packs "${PACKS_DIR}/*.info")
list(SORT packs)
set(text "// Made by the build from systems/*.info; do not edit.\n#include \"knowledge/system_packs.h\"\n\nnamespace tarnwick {\n\nextern const SystemPack kSystemPacks[];\nextern const std::size_t kSystemPackCount;\n\nconst SystemPack kSystemPacks[] = {\n")
list(LENGTH packs count)
foreach(pack IN LISTS packs)
  get_filename_component(name "${pack}" NAME_WE)
  file(READ "${pack}" body)
  string(APPEND text "    {\"${name}\", R\"tarnwick_pack(${body})tarnwick_pack\"},\n")
endforeach()
string(APPEND text "};\nconst std::size_t kSystemPackCount = ${count};\n\n}  // namespace tarnwick\n")
file(WRITE "${OUTPUT}.new" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
