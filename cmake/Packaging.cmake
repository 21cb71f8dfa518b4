# What the Debian package holds besides the programs and the menu entry, and
# how CPack makes it: cpack -G DEB in the build folder gives
# tarnwick_<version>_<arch>.deb.

find_program(GZIP gzip REQUIRED)

# Manual pages and the changelog, compressed the way Debian wants them.
set(packaged_gz)
foreach(source docs/man/tarnwick.1 docs/man/tarnwick-cli.1 packaging/changelog)
  get_filename_component(name "${source}" NAME)
  set(gz "${CMAKE_BINARY_DIR}/packaging/${name}.gz")
  add_custom_command(OUTPUT "${gz}"
                     COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/packaging"
                     COMMAND "${GZIP}" -9n -c "${CMAKE_SOURCE_DIR}/${source}" > "${gz}"
                     DEPENDS "${CMAKE_SOURCE_DIR}/${source}" VERBATIM)
  list(APPEND packaged_gz "${gz}")
endforeach()
add_custom_target(packaged_files ALL DEPENDS ${packaged_gz})

install(FILES "${CMAKE_BINARY_DIR}/packaging/tarnwick.1.gz" "${CMAKE_BINARY_DIR}/packaging/tarnwick-cli.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${CMAKE_BINARY_DIR}/cli/tarnwick-cli.bash" DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tarnwick-cli)
install(FILES packaging/copyright "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
# Why the command line is a static program (see cli/CMakeLists.txt).
get_property(cli_static GLOBAL PROPERTY TARNWICK_CLI_STATIC)
if(cli_static)
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarnwick)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "The Tarnwick authors <maintainers@tarnwick.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disassembler for the RCA CDP1802 microprocessor")
# The long description; CPack puts the summary above it and indents each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarnwick lists CDP1802 machine code: drop a memory image on its window and
it lists one line per instruction, with the address, the bytes, the
mnemonic and a remark on what the instruction does.
.
The command-line companion, tarnwick-cli, gives the same listing to scripts.
It reads raw images, Intel HEX, S-records, Elf/OS programs and libraries
and RCA Studio II cartridges, and decodes the CDP1804, 1805 and 1806 and
their A versions.
.
With --asm it traces the program from its entry points to tell code from
data, and writes assembler source, for asm80 or Asm/02, that assembles to
the same bytes again; system packs name the routines of Elf/OS, the
IDIOT/4 monitor and the Studio II, and an info file adds what the user
knows. The same core also builds as one self-contained browser page.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
