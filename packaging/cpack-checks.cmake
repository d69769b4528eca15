# Read by cpack before it builds a package. The Debian package takes its Depends line from
# dpkg-shlibdeps (of dpkg-dev), which reads the libraries the program links, and CPack finds
# the programs to read with `file`: without either, CPack would quietly build a package that
# depends on nothing at all. So both must be there, or no package is built.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(absent "")
  foreach(tool IN ITEMS dpkg-shlibdeps file)
    find_program(BELVANTER_${tool} ${tool})
    if(NOT BELVANTER_${tool})
      list(APPEND absent ${tool})
    endif()
  endforeach()
  if(absent)
    list(JOIN absent " and " absent)
    message(FATAL_ERROR "The Debian package needs ${absent} to give it its dependencies: "
                        "install the packages dpkg-dev and file (scripts/install-deps does)")
  endif()
endif()

# And once built, a package without a Depends line is taken away again, whatever the cause.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack-depends.cmake)
