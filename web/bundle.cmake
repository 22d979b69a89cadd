# Makes one HTML document of the settings page: every stylesheet link and script source of
# index.html is replaced by its file's contents, inline.
#   cmake -DSOURCE_DIR=<web/settings> -DOUTPUT=<file> -P bundle.cmake
file(READ ${SOURCE_DIR}/index.html page)

string(REGEX MATCHALL "<link rel=\"stylesheet\" href=\"[^\"]+\">" links "${page}")
foreach(link ${links})
  string(REGEX REPLACE ".*href=\"([^\"]+)\".*" "\\1" name "${link}")
  file(READ ${SOURCE_DIR}/${name} contents)
  string(REPLACE "${link}" "<style>\n${contents}</style>" page "${page}")
endforeach()

string(REGEX MATCHALL "<script src=\"[^\"]+\"></script>" scripts "${page}")
foreach(script ${scripts})
  string(REGEX REPLACE ".*src=\"([^\"]+)\".*" "\\1" name "${script}")
  file(READ ${SOURCE_DIR}/${name} contents)
  string(TOLOWER "${contents}" lower)
  string(FIND "${lower}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${name} holds \"</script\", which would end its inline script early")
  endif()
  string(REPLACE "${script}" "<script>\n${contents}</script>" page "${page}")
endforeach()

file(WRITE ${OUTPUT}.tmp "${page}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
