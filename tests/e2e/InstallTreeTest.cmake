# `cmake --install` into a fresh prefix, then the installed program: its
# version, and a first start that makes a device from the installed bundle.
# Run as: cmake -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -P InstallTreeTest.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(status)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(program "${PREFIX}/bin/pellora-app")
foreach(file IN ITEMS "${program}" "${PREFIX}/share/pellora/bundle/Info.json" "${PREFIX}/share/pellora/bundle/pellora.config.json")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND "${program}" --version OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(status OR NOT version STREQUAL "pellora-app ${VERSION}\n")
  message(FATAL_ERROR "--version gave '${version}' (status ${status})")
endif()

file(WRITE "${PREFIX}/input.jsonl" "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"App.getInfo\"}\n")
execute_process(COMMAND "${program}" --root "${PREFIX}/device" INPUT_FILE "${PREFIX}/input.jsonl"
                OUTPUT_VARIABLE answer ERROR_QUIET RESULT_VARIABLE status)
string(FIND "${answer}" "\"version\":\"${VERSION}\"" at)
if(status OR at EQUAL -1 OR NOT EXISTS "${PREFIX}/device/bundle/Info.json")
  message(FATAL_ERROR "the installed program answered '${answer}' (status ${status})")
endif()
file(REMOVE_RECURSE "${PREFIX}")
