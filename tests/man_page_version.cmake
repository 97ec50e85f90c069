# The version has one home, project() in CMakeLists.txt; the program's banner takes it from there.
# The man page cannot, so this check keeps its title line in step:
#   cmake -DMAN_PAGE=docs/kolvo.1 -DVERSION=0.91 -P tests/man_page_version.cmake
file(STRINGS "${MAN_PAGE}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"Kolvo ${VERSION}\"")
  message(FATAL_ERROR "${MAN_PAGE}: the title line names another version than ${VERSION}: ${title}")
endif()
