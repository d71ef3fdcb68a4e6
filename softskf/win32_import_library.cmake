# Remakes the import library of softskf.dll (cmake -P, after the link).  The
# DLL exports its __stdcall functions undecorated (--kill-at), so the import
# library the linker writes names them undecorated too, and programs that
# link the DLL (the unit tests) cannot find "SKF_EnumDev@12".  From the
# linker's --output-def listing ("SKF_EnumDev = SKF_EnumDev@12 @5") dlltool
# -k makes one whose decorated symbols import the undecorated names.  Any
# export that is not an SKF_ or SOFTSKF_ function, or not __stdcall, fails
# the build.
#   -DDEF=<linker def> -DDLL=<dll file name> -DIMPLIB=<import library> -DDLLTOOL=<dlltool>
file(STRINGS "${DEF}" lines)
set(decorated "EXPORTS\n")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+([A-Za-z0-9_]+) = ([A-Za-z0-9_]+)@[0-9]+")
    if(NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2 OR NOT CMAKE_MATCH_1 MATCHES "^(SKF|SOFTSKF)_")
      message(FATAL_ERROR "${DEF}: an export other than an SKF_ or SOFTSKF_ function: ${line}")
    endif()
    string(REGEX REPLACE "^[ \t]+[A-Za-z0-9_]+ = ([A-Za-z0-9_]+@[0-9]+).*" "\\1" name "${line}")
    string(APPEND decorated "    ${name}\n")
    math(EXPR count "${count} + 1")
  elseif(line MATCHES "^[ \t]+[A-Za-z0-9_]+")
    message(FATAL_ERROR "${DEF}: an export that is not __stdcall: ${line}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${DEF}: no exports")
endif()
file(WRITE "${DEF}.decorated" "${decorated}")
execute_process(COMMAND "${DLLTOOL}" -k -d "${DEF}.decorated" -D "${DLL}" -l "${IMPLIB}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dlltool failed (${rc}) for ${IMPLIB}")
endif()
