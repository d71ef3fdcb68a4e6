# The API reference of include/saf.h and include/skf.h: target api_docs (not
# built by `all`) renders the headers' documentation comments with Doxygen
# (docs/Doxyfile) into <build>/docs/api/html.  Any Doxygen warning (an
# undocumented declaration or argument, a documentation error) fails the
# target.  Without doxygen the target is left out (a note says so).
find_program(TEVO_DOXYGEN doxygen)
if(NOT TEVO_DOXYGEN)
  message(STATUS "doxygen not found: the api_docs target is not defined")
  return()
endif()

add_custom_target(api_docs
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/docs/api
  COMMAND ${CMAKE_COMMAND} -E env TEVO_API_DOCS_DIR=${PROJECT_BINARY_DIR}/docs/api
          ${TEVO_DOXYGEN} ${PROJECT_SOURCE_DIR}/docs/Doxyfile
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "API reference of saf.h and skf.h: ${PROJECT_BINARY_DIR}/docs/api/html/index.html"
  VERBATIM)
