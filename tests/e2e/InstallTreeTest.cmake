# `cmake --install` into a fresh prefix, then the installed program: its
# version, its reference (every page of docs/, named by --help), and a first
# start that makes a device from the installed bundle.
# Run as: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DVERSION=... -P InstallTreeTest.cmake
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

file(GLOB_RECURSE pages RELATIVE "${SOURCE_DIR}/docs" "${SOURCE_DIR}/docs/*")
if(NOT pages)
  message(FATAL_ERROR "no pages in ${SOURCE_DIR}/docs")
endif()
foreach(page IN LISTS pages)
  if(NOT EXISTS "${PREFIX}/share/doc/pellora/${page}")
    message(FATAL_ERROR "docs/${page} not installed in ${PREFIX}/share/doc/pellora")
  endif()
endforeach()
execute_process(COMMAND "${program}" --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
string(FIND "${usage}" "docs/README.md in the source tree" source_docs)
string(FIND "${usage}" "PREFIX/share/doc/pellora" installed_docs)
if(status OR source_docs EQUAL -1 OR installed_docs EQUAL -1)
  message(FATAL_ERROR "--help does not name the reference: '${usage}' (status ${status})")
endif()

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
