# Run by cpack after it has built the packages (CPACK_PACKAGE_FILES): a Debian package must
# say what it depends on; one that says nothing is removed, and cpack fails.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    execute_process(COMMAND dpkg-deb --field ${package} Depends OUTPUT_VARIABLE depends
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR depends STREQUAL "")
      file(REMOVE ${package})
      message(FATAL_ERROR "${package} came out without a Depends line and is removed: "
                          "dpkg-shlibdeps (dpkg-dev) found no libraries of the program")
    endif()
  endif()
endforeach()
