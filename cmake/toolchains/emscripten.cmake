# The browser edition: the Emscripten found on the PATH, through the platform file it ships.
#
# Emscripten's own tools run under node and load the distribution's JavaScript modules (acorn
# and others). A node of the distribution finds them; a node installed from elsewhere does not,
# so the compiler and the linker are started with NODE_PATH pointing at them.
find_program(BELVANTER_EM_CONFIG em-config)
if(NOT BELVANTER_EM_CONFIG)
  message(FATAL_ERROR "Emscripten is not on the PATH (no em-config): scripts/install-deps installs it")
endif()
execute_process(COMMAND ${BELVANTER_EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE BELVANTER_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE em_config_status)
if(NOT em_config_status EQUAL 0 OR NOT EXISTS "${BELVANTER_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "em-config names no Emscripten with a CMake platform file: '${BELVANTER_EMSCRIPTEN_ROOT}'")
endif()
include("${BELVANTER_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")

find_program(BELVANTER_NODE node)
if(BELVANTER_NODE)
  execute_process(COMMAND ${BELVANTER_NODE} -e "require.resolve('acorn')"
                  RESULT_VARIABLE node_finds_acorn OUTPUT_QUIET ERROR_QUIET)
  if(NOT node_finds_acorn EQUAL 0)
    find_path(BELVANTER_NODE_MODULES acorn/package.json PATHS /usr/share/nodejs /usr/lib/nodejs
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(BELVANTER_NODE_MODULES)
      set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${BELVANTER_NODE_MODULES})
      set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
      set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
    endif()
  endif()
endif()
