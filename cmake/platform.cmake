# The platform the tree is built for, from CMAKE_SYSTEM_NAME:
#   linux  the POSIX platform module (src/platform/*.cpp)
#   win32  32-bit Windows with MinGW-w64 (src/platform/win32/ replaces the
#          files of the same name); see scripts/build-windows.sh
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(TEVO_PLATFORM win32)
else()
  set(TEVO_PLATFORM linux)
endif()
message(STATUS "tevo platform: ${TEVO_PLATFORM}")

# Subsystems a build can leave out (a user's build without gSOAP or
# libxml2).  A subsystem left out answers SAR_NotSupportYetErr from its
# exports (src/services/unavailable/); the export table is the same either
# way.
option(TEVO_WITH_GM_TSP "Build the GM timestamp web-service client (gSOAP)" ON)
option(TEVO_WITH_XML_SIGNATURE "Build the XML signature (libxml2)" ON)
option(TEVO_BUILD_PROGRAMS "Build the software token, the companion libraries and the tools" ON)

if(TEVO_PLATFORM STREQUAL "win32")
  option(TEVO_BUILD_WIN32_TESTS "Build the tests of the Windows platform module and DLL (tests/win32/)" ON)
  # Windows 7 and later; the Windows headers without their min/max macros.
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
  # The C99 printf family of MinGW (%zu, %jd, %lld) instead of the system's,
  # and the reentrant time functions of POSIX (localtime_r, gmtime_r).
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
  # The 64-bit time_t (dates after January 2038), as OpenSSL and gSOAP are
  # built (scripts/build-windows.sh); posix_compat.h checks it and adapts the
  # calls into the runtime's 32-bit-time_t winpthreads.
  add_compile_definitions(__MINGW_USE_VC2005_COMPAT)
  # The few POSIX functions the portable code uses that MinGW lacks (timegm).
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-include${PROJECT_SOURCE_DIR}/src/platform/win32/posix_compat.h>")
  # The dialog resource (windres), linked into every binary that shows the
  # text dialog: the DLL and the tests of the platform module.
  enable_language(RC)
  set(TEVO_WIN32_RESOURCES ${PROJECT_SOURCE_DIR}/src/platform/win32/prompt_dialog.rc)
  # The cross-built libxml2 is a static archive.
  add_compile_definitions(LIBXML_STATIC)
  # The cross-built pugixml is a static archive; the library links it under
  # the name the Linux build uses.
  find_package(pugixml REQUIRED)
  if(NOT TARGET pugixml::shared)
    add_library(pugixml::shared INTERFACE IMPORTED)
    if(TARGET pugixml::static)
      target_link_libraries(pugixml::shared INTERFACE pugixml::static)
    else()
      target_link_libraries(pugixml::shared INTERFACE pugixml::pugixml)
    endif()
  endif()
endif()

# tevo_win32_saf_dll(TARGET): names the library TEVO_CLIENT_SAF.dll (import
# library TEVO_CLIENT_SAF.dll.a) and exports exactly the functions that
# include/saf.h declares with SAF_API, undecorated, through a module
# definition file made from the header when the tree is configured.
function(tevo_win32_saf_dll target)
  set(header ${PROJECT_SOURCE_DIR}/include/saf.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} decls REGEX "^SAF_API ")
  set(def "LIBRARY TEVO_CLIENT_SAF.dll\nEXPORTS\n")
  set(count 0)
  foreach(decl IN LISTS decls)
    if(NOT decl MATCHES "(SAF_[A-Za-z0-9_]+)\\(")
      message(FATAL_ERROR "saf.h: no function name in: ${decl}")
    endif()
    string(APPEND def "    ${CMAKE_MATCH_1}\n")
    math(EXPR count "${count} + 1")
  endforeach()
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/TEVO_CLIENT_SAF.def)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${def}")
  message(STATUS "TEVO_CLIENT_SAF.def: ${count} exports")
  target_sources(${target} PRIVATE ${def_file} ${TEVO_WIN32_RESOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME TEVO_CLIENT_SAF PREFIX "" IMPORT_PREFIX "")
endfunction()
