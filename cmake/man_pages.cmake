# The tools' manual pages, made by help2man from their own --help and
# --version, so that the page and the program never disagree.  Without
# help2man the pages are left out (a note says so).
find_program(TEVO_HELP2MAN help2man)
if(NOT TEVO_HELP2MAN)
  message(STATUS "help2man not found: the tools' manual pages are not built")
  return()
endif()

set(tevo_man_pages "")
# tevo_man_page(<target> "<one-line description>")
function(tevo_man_page target description)
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${TEVO_HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${description}
            --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "Manual page ${target}.1"
    VERBATIM)
  set(tevo_man_pages ${tevo_man_pages} ${page} PARENT_SCOPE)
endfunction()

tevo_man_page(saftool "sign, verify, encrypt and manage keys through the SAF library")
tevo_man_page(softskf-util "administer the software smart-key token")
tevo_man_page(saf-config-sign "sign a configuration file for the SAF library")
add_custom_target(man_pages ALL DEPENDS ${tevo_man_pages})
install(FILES ${tevo_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
