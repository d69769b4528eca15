# The Windows console edition (the `windows` preset, cmake/toolchains/windows.cmake): its
# platform, belvanter.exe, the zip that is its download, and the tests that run under wine.
add_link_options(${BELVANTER_WINDOWS_LINK_OPTIONS})

add_library(belvanter_windows STATIC
  platform/windows/codec.cpp
  platform/windows/keyboard.cpp
  platform/windows/process.cpp
  platform/windows/screen.cpp
  platform/windows/tape.cpp
  platform/windows/files.cpp
  platform/storage.cpp)
target_link_libraries(belvanter_windows PUBLIC belvanter_codec)

add_executable(belvanter main.cpp)
target_link_libraries(belvanter PRIVATE belvanter_core belvanter_windows)

# The download: the program stripped, the README and the behaviour notes, in one zip.
set(windows_zip ${CMAKE_BINARY_DIR}/belvanter-${PROJECT_VERSION}-windows-x86_64.zip)
set(windows_stage ${CMAKE_BINARY_DIR}/zip)
add_custom_command(OUTPUT ${windows_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${windows_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_stage}/belvanter
  COMMAND ${BELVANTER_TRIPLE}-strip -o ${windows_stage}/belvanter/belvanter.exe $<TARGET_FILE:belvanter>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/behaviour.md
          ${windows_stage}/belvanter/
  COMMAND ${CMAKE_COMMAND} -E chdir ${windows_stage} ${CMAKE_COMMAND} -E tar cf ${windows_zip} --format=zip
          --mtime=2026-01-01 belvanter
  DEPENDS belvanter README.md docs/behaviour.md
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${windows_zip})

if(BELVANTER_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
if(BELVANTER_BENCH)
  add_subdirectory(bench/windows)
endif()
