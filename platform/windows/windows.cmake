# The Windows console edition (the `windows` preset, cmake/toolchains/windows.cmake): its
# platform, belvanter.exe, the zip that is its download, and the tests that run under wine.
add_link_options(${BELVANTER_WINDOWS_LINK_OPTIONS})

add_library(belvanter_windows STATIC
  platform/windows/state.cpp
  platform/windows/handles.cpp
  platform/windows/codec.cpp
  platform/windows/own_console.cpp
  platform/windows/screen.cpp
  platform/windows/keyboard.cpp
  platform/windows/steps.cpp
  platform/windows/startup.cpp
  platform/windows/control.cpp
  platform/windows/fault.cpp
  platform/windows/ending.cpp
  platform/windows/tape.cpp
  platform/windows/files.cpp
  platform/storage.cpp)
target_link_libraries(belvanter_windows PUBLIC belvanter_codec)

add_executable(belvanter main.cpp)
target_link_libraries(belvanter PRIVATE belvanter_core belvanter_windows)

# The download: the program stripped, its licence and the README for Windows users, in one
# zip, their lines ending in CR LF as Windows' own editors expect.
set(windows_zip ${CMAKE_BINARY_DIR}/belvanter-${PROJECT_VERSION}-windows-x86_64.zip)
set(windows_stage ${CMAKE_BINARY_DIR}/zip)
set(windows_texts ${CMAKE_BINARY_DIR}/zip-texts)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${windows_texts}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt ${windows_texts}/README.txt @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${windows_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${windows_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_stage}/belvanter
  COMMAND ${BELVANTER_TRIPLE}-strip -o ${windows_stage}/belvanter/belvanter.exe $<TARGET_FILE:belvanter>
  COMMAND ${CMAKE_COMMAND} -E copy ${windows_texts}/LICENSE.txt ${windows_texts}/README.txt ${windows_stage}/belvanter/
  COMMAND ${CMAKE_COMMAND} -E chdir ${windows_stage} ${CMAKE_COMMAND} -E tar cf ${windows_zip} --format=zip
          --mtime=2026-01-01 belvanter
  DEPENDS belvanter ${windows_texts}/LICENSE.txt ${windows_texts}/README.txt
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${windows_zip})

if(BELVANTER_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
if(BELVANTER_BENCH)
  add_subdirectory(bench/windows)
endif()
