# Makes the one-file page: the template with the style, the WebAssembly
# module's script (the module inlined in it) and the page's script (its
# parts joined) put in place of their markers, so the page needs no other
# file and no network.
cmake_minimum_required(VERSION 3.25)
file(READ "${TEMPLATE}" page)
file(READ "${STYLE}" style)
file(READ "${MODULE}" module)
# The page's script: its parts ("|" between their paths), joined in order.
string(REPLACE "|" ";" scripts "${SCRIPTS}")
set(script "")
foreach(part_path IN LISTS scripts)
  file(READ "${part_path}" part)
  string(APPEND script "${part}")
endforeach()
foreach(part module script)
  string(FIND "${${part}}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${part} holds '</script', which would end its script element early")
  endif()
endforeach()
# The module is inlined as a data: address, which its loader would first
# try to fetch, a request the page's content security policy refuses (and
# says so on the console) before it decodes the address itself: it decodes
# it at once.
set(fetching "function getBinaryPromise(){if(!wasmBinary&&(ENVIRONMENT_IS_WEB||ENVIRONMENT_IS_WORKER)){")
string(FIND "${module}" "${fetching}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the module's loader no longer reads as expected: its fetch of the inlined module stays")
endif()
string(REPLACE "${fetching}"
       "function getBinaryPromise(){if(!wasmBinary&&!isDataURI(wasmBinaryFile)&&(ENVIRONMENT_IS_WEB||ENVIRONMENT_IS_WORKER)){"
       module "${module}")
string(REPLACE "/*STYLE*/" "${style}" page "${page}")
string(REPLACE "/*MODULE*/" "${module}" page "${page}")
string(REPLACE "/*SCRIPT*/" "${script}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
