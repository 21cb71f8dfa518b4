# Makes the one-file page: the template with the style, the WebAssembly
# module's script (the module inlined in it) and the page's script put in
# place of their markers, so the page needs no other file and no network.
cmake_minimum_required(VERSION 3.25)
file(READ "${TEMPLATE}" page)
file(READ "${STYLE}" style)
file(READ "${MODULE}" module)
file(READ "${SCRIPT}" script)
foreach(part module script)
  string(FIND "${${part}}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${part} holds '</script', which would end its script element early")
  endif()
endforeach()
string(REPLACE "/*STYLE*/" "${style}" page "${page}")
string(REPLACE "/*MODULE*/" "${module}" page "${page}")
string(REPLACE "/*SCRIPT*/" "${script}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
