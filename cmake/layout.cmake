# Where the installed pieces find each other, as paths relative to the
# installed bin/ folder (the tools find the token, the companions and the
# development key from their own place; the tree can be installed under any
# prefix).  The build tree keeps its own layout: bin/, lib/, lib/companions.
include(GNUInstallDirs)
file(RELATIVE_PATH TEVO_LIBDIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH TEVO_COMPANIONS_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${CMAKE_INSTALL_LIBDIR}/tevo_client_saf/companions)
file(RELATIVE_PATH TEVO_INSTALLED_DEV_KEY_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${CMAKE_INSTALL_DATADIR}/tevo_client_saf/dev/config-signing.key.pem)
# Installed executables find the installed library beside them.
set(CMAKE_INSTALL_RPATH "$ORIGIN/${TEVO_LIBDIR_FROM_BIN}")
