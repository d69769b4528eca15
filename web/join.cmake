# Joins the page's script from its modules (web/page/*.js, in the order given) into one file,
# one function around them all, so that the page needs no module loading and opens from disk.
# Lines that are only a comment, and the indentation of the others, are left out of the
# joined file (no line of the modules goes on inside a string).
#   cmake -DOUTPUT=page.js -DPARTS=a.js,b.js -P join.cmake
string(REPLACE "," ";" PARTS "${PARTS}")
set(text "// The page's script, joined at build time from web/page/: ")
foreach(part IN LISTS PARTS)
  get_filename_component(name ${part} NAME)
  string(APPEND text "${name} ")
endforeach()
string(APPEND text "\n\"use strict\";\n(() => {\n")
foreach(part IN LISTS PARTS)
  get_filename_component(name ${part} NAME)
  file(READ ${part} body)
  string(REGEX REPLACE "\n[ ]+" "\n" body "\n${body}")
  string(REGEX REPLACE "\n//[^\n]*" "" body "${body}")
  string(REGEX REPLACE "\n\n+" "\n" body "${body}")
  string(REGEX REPLACE "^\n" "" body "${body}")
  string(APPEND text "// --- ${name} ---\n${body}")
endforeach()
string(APPEND text "})();\n")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
