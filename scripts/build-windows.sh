#!/usr/bin/env bash
# The 32-bit Windows build (MinGW-w64, i686), tested under Wine:
#   scripts/build-windows.sh [BUILD_DIR]      (default build-windows/)
# 1. installs the Debian packages of scripts/packages-windows.txt (the
#    i386 architecture is added for wine32);
# 2. cross-builds the libraries that Debian ships no MinGW build of from
#    Debian's own source packages (apt-get source; the source lines are
#    enabled in a sources file of this script's own) into a cache outside
#    the clone, one folder per package and version
#    ($TEVO_MINGW_CACHE, default ~/.cache/tevo-mingw/<package>-<version>/),
#    so that a second run reuses them;
# 3. configures the tree with cmake/toolchain-mingw-i686.cmake and builds it;
# 4. checks the export table of TEVO_CLIENT_SAF.dll against include/saf.h
#    (scripts/check-win32-exports.sh).
# TEVO_WINDOWS_TEST=1 also runs ctest (the tests run under Wine): the tests
# of tests/win32/, and with TEVO_WINDOWS_BUILD_TESTS=ON the test folders
# named by TEVO_WINDOWS_CMAKE_ARGS="-DTEVO_TEST_FOLDERS=engine" (extra CMake
# arguments).  TEVO_JOBS limits the parallel jobs (default: nproc).
# Nothing is downloaded from anywhere but Debian's archive.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
cache="${TEVO_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tevo-mingw}"
jobs="${TEVO_JOBS:-$(nproc)}"
triplet=i686-w64-mingw32
# MinGW-w64's i686 time_t is 32-bit unless this is defined (MSVC's default
# since 2005): dates after January 2038 (certificates, CRLs, timestamps) need
# the 64-bit one.  The libraries with time_t in their interfaces (OpenSSL,
# gSOAP) are built with it, as the tree is (cmake/platform.cmake); the others
# (SQLite, libxml2, pugixml, TinyXML, GoogleTest) pass no time_t across theirs.
time64=-D__MINGW_USE_VC2005_COMPAT
started=$SECONDS

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "not root and no sudo: cannot install packages" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

# ---------------------------------------------------------------- packages
updated=0
apt_update() { [ "$updated" -eq 1 ] || { $sudo apt-get update -q; updated=1; }; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "== adding the i386 architecture (wine32)"
  $sudo dpkg --add-architecture i386
  updated=0
fi
mapfile -t wanted < <(grep -v '^\s*#' "$root/scripts/packages-windows.txt" | sed 's/\s*#.*//' | awk 'NF')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  apt_update
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Source lines: the binary sources of the system, as deb-src, in a file of
# our own (the system's files are left as they are).
src_list=/etc/apt/sources.list.d/tevo-mingw-src.sources
if [ ! -f "$src_list" ]; then
  echo "== enabling Debian source packages ($src_list)"
  tmp_list="$(mktemp)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
    # Only the stanzas of Debian's own archive (signed by its keyring).
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /debian-archive-keyring/ && /Types:[^\n]*deb([ \n]|$)/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp_list"
  done
  if [ -f /etc/apt/sources.list ]; then
    # One-line sources: their deb lines as deb-src, in the deb822 form.
    awk '$1 == "deb" { uri = $2; suite = $3; comps = "";
           for (i = 4; i <= NF; i++) comps = comps " " $i;
           if ($2 ~ /^\[/) next;
           printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\n\n", uri, suite, comps }' \
      /etc/apt/sources.list >>"$tmp_list"
  fi
  [ -s "$tmp_list" ] || { echo "no Debian binary sources found to derive source lines from" >&2; exit 1; }
  $sudo install -m 0644 "$tmp_list" "$src_list"
  rm -f "$tmp_list"
  updated=0
fi
if [ -z "$(apt-cache showsrc openssl 2>/dev/null | awk '/^Version:/')" ]; then apt_update; fi

# ----------------------------------------------------- cross-built libraries
mkdir -p "$cache"
prefixes=()

# The versions of source package $1 that the archive lists, newest first.
src_versions() {
  apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -u -r -V
}

# fetch_source PKG VERSION WORKDIR: the unpacked source, patched, in WORKDIR;
# prints its folder.  Fails when the archive lists that version but does not
# serve all of its files.
fetch_source() {
  local pkg="$1" ver="$2" work="$3"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get source -q "$pkg=$ver" >"$work/apt-source.log" 2>&1) || return 1
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# The CMake toolchain for the dependencies' own CMake builds.
toolchain="$root/cmake/toolchain-mingw-i686.cmake"

# OpenSSL: static, without its assembler (the perlasm output of the Debian
# source does not assemble for this target: ELF-style PIC relocations), and
# without loadable modules, so that the legacy provider (DES, MDC2, ...) is
# built into libcrypto.
build_openssl() {   # SRC PREFIX
  (cd "$1" && ./Configure mingw --cross-compile-prefix=$triplet- --prefix="$2" --libdir=lib \
      --openssldir="$2/ssl" no-shared no-module no-tests no-asm "$time64" \
    && make -j "$jobs" build_libs && make install_dev)
}

build_tinyxml() {   # SRC PREFIX: the four sources, as Debian's header has them (STL on)
  local src="$1" prefix="$2" o
  mkdir -p "$prefix/include" "$prefix/lib" "$src/obj"
  for o in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    $triplet-g++-posix -O2 -DTIXML_USE_STL -c "$src/$o.cpp" -o "$src/obj/$o.o"
  done
  $triplet-ar rcs "$prefix/lib/libtinyxml.a" "$src"/obj/*.o
  cp "$src/tinyxml.h" "$src/tinystr.h" "$prefix/include/"
}

cmake_dep() {       # SRC PREFIX [CMAKE ARGS...]
  local src="$1" prefix="$2"; shift 2
  cmake -S "$src" -B "$src/_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$src/_build" -j "$jobs"
  cmake --install "$src/_build"
}

build_pugixml() { cmake_dep "$1" "$2" -DPUGIXML_BUILD_TESTS=OFF; }

build_googletest() { cmake_dep "$1" "$2" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }

# LIBXML_STATIC for its own objects too: without it they carry export
# directives, and every DLL linking the archive would export libxml2.
build_libxml2() {
  cmake_dep "$1" "$2" -DCMAKE_C_FLAGS=-DLIBXML_STATIC -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_THREADS=ON
}

build_sqlite3() {   # the amalgamation (made natively: host tools and tclsh), cross-compiled as one archive
  local src="$1" prefix="$2"
  mkdir -p "$src/_build"
  (cd "$src/_build" && ../configure --disable-tcl --disable-shared) >"$src/_build/configure.log" 2>&1
  make -C "$src/_build" -j "$jobs" sqlite3.c >"$src/_build/make.log" 2>&1
  mkdir -p "$prefix/include" "$prefix/lib"
  $triplet-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$src/_build/sqlite3.c" \
    -o "$src/_build/sqlite3.o"
  $triplet-ar rcs "$prefix/lib/libsqlite3.a" "$src/_build/sqlite3.o"
  cp "$src/_build/sqlite3.h" "$src/_build/sqlite3ext.h" "$prefix/include/"
}

# gSOAP: only the runtime of the GM timestamp client, the OpenSSL-enabled C++
# engine (Debian's libgsoapssl++: stdsoap2 and the DOM), with the options
# Debian builds it with, against the cross-built OpenSSL (built before it)
# and MinGW's zlib; Winsock comes with the system (ws2_32).  Its pkg-config
# file records those options for the tree, like Debian's.  soapcpp2 runs
# natively (the host's gsoap package, of the same version), so the import
# headers are copied for completeness only.
gsoap_cflags="$time64 -DWITH_IPV6 -DWITH_OPENSSL -DWITH_GZIP -DWITH_DOM"
build_gsoap() {     # SRC PREFIX
  local src="$1/gsoap" prefix="$2" ossl="" p o
  for p in "${prefixes[@]}"; do case "${p##*/}" in openssl-*) ossl="$p" ;; esac; done
  [ -n "$ossl" ] || { echo "gsoap: the cross-built OpenSSL is missing" >&2; return 1; }
  # Windows reports a refused connection in select's exception set, which the
  # runtime's connect does not watch: each refused endpoint would cost the
  # whole connect time limit before the next one is tried.
  local wait='r = tcp_select(soap, sk, SOAP_TCP_SELECT_SND, soap->connect_timeout);'
  grep -qF "$wait" "$src/stdsoap2.cpp" || { echo "gsoap: the connect wait to adjust is not there" >&2; return 1; }
  sed -i "s/$wait/${wait/SOAP_TCP_SELECT_SND,/SOAP_TCP_SELECT_SND | SOAP_TCP_SELECT_ERR,}/" "$src/stdsoap2.cpp"
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/share/gsoap" "$src/_obj"
  for o in stdsoap2 dom; do
    # shellcheck disable=SC2086 # the options are words
    $triplet-g++-posix -O2 $gsoap_cflags -DWITH_COOKIES -I"$ossl/include" -I"$src" -c "$src/$o.cpp" -o "$src/_obj/$o.o"
  done
  $triplet-ar rcs "$prefix/lib/libgsoapssl++.a" "$src"/_obj/*.o
  cp "$src/stdsoap2.h" "$prefix/include/"
  cp -r "$src/import" "$prefix/share/gsoap/"
  cat >"$prefix/lib/pkgconfig/gsoapssl++.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: GSoap
Description: SOAP C++ Web Services with SSL, ZLIB, DOM (i686 MinGW-w64, static)
Version: ${1##*/gsoap-}
Libs: -L\${libdir} -lgsoapssl++
Libs.private: -lssl -lcrypto -lz -lws2_32 -lcrypt32
Cflags: $gsoap_cflags -I\${includedir}
EOF
}

# dep SOURCE_PACKAGE BUILD_FUNCTION RECIPE: builds the newest version of the
# source package that the archive serves, once per version, into the cache.
# RECIPE, the build function's revision, goes into the cache key: raise it
# when the function changes, so that what the old one made is not reused.  A
# version the archive lists without serving it is noted in the cache and
# skipped by later runs.
dep() {
  local pkg="$1" fn="$2" recipe="$3" ver key prefix work src="" t0=$SECONDS
  mkdir -p "$cache/unavailable"
  work="$cache/work/$pkg"
  for ver in $(src_versions "$pkg"); do
    key="$pkg-${ver//[:~]/_}"
    prefix="$cache/$key-r$recipe"
    if [ -f "$prefix/.complete" ]; then
      echo "== [$pkg $ver] cached: $prefix"
      prefixes+=("$prefix")
      return 0
    fi
    [ -f "$cache/unavailable/$key" ] && continue
    if src="$(fetch_source "$pkg" "$ver" "$work")" && [ -n "$src" ]; then break; fi
    echo "== [$pkg $ver] listed but not served by the archive; trying an older version"
    touch "$cache/unavailable/$key"
    src=""
  done
  [ -n "$src" ] || { echo "no version of source package $pkg could be fetched" >&2; return 1; }
  echo "== [$pkg $ver] cross-building into $prefix"
  rm -rf "$prefix"
  # Outside any "||", so that errexit stops the build function at its first failure.
  local rc=0
  set +e
  (set -e; "$fn" "$src" "$prefix") >"$work.log" 2>&1
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || { tail -n 60 "$work.log" >&2; echo "[$pkg] failed: $work.log" >&2; return 1; }
  touch "$prefix/.complete"
  rm -rf "$work"
  prefixes+=("$prefix")
  echo "== [$pkg $ver] done in $((SECONDS - t0)) s"
}

dep openssl build_openssl 3
dep tinyxml build_tinyxml 1
dep pugixml build_pugixml 1
dep sqlite3 build_sqlite3 1
dep googletest build_googletest 1
dep libxml2 build_libxml2 1
dep gsoap build_gsoap 3

# ------------------------------------------------------------ the tree
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${TEVO_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tevo-ccache}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
prefix_list="$(IFS=';'; echo "${prefixes[*]}")"
mkdir -p "$build"
# Other dependency builds than last time: the libraries found then are
# forgotten (the cache of the build tree, not its objects).
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/.tevo-mingw-prefixes" 2>/dev/null)" != "$prefix_list" ]; then
  echo "== [windows] dependencies changed: configuring $build afresh"
  rm -f "$build/CMakeCache.txt"
fi
echo "$prefix_list" >"$build/.tevo-mingw-prefixes"
echo "== [windows] configure $build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTEVO_MINGW_PREFIXES="$prefix_list" \
  -DCMAKE_BUILD_TYPE="${TEVO_WINDOWS_BUILD_TYPE:-RelWithDebInfo}" -DTEVO_WERROR=ON "${launcher[@]}" \
  -DTEVO_BUILD_TESTS="${TEVO_WINDOWS_BUILD_TESTS:-OFF}" \
  ${TEVO_WINDOWS_CMAKE_ARGS:-} >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# Wine (test discovery at build time, the tests): its own prefix in the cache.
export WINEDEBUG="${WINEDEBUG:--all}" WINEPREFIX="${WINEPREFIX:-$cache/wineprefix}"
echo "== [windows] build"
cmake --build "$build" -j "$jobs"
echo "== [windows] export table of TEVO_CLIENT_SAF.dll"
bash "$root/scripts/check-win32-exports.sh" "$build/bin/TEVO_CLIENT_SAF.dll" "$root/include/saf.h"
if [ "${TEVO_WINDOWS_TEST:-0}" = 1 ]; then
  echo "== [windows] test (under Wine)"
  # A virtual display for the dialog tests, when there is none.
  display=()
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then display=(xvfb-run -a); fi
  # A second attempt for a test that fails: under Wine a test process now and
  # then hangs or crashes while it exits, after its tests have passed.
  (cd "$build" && "${display[@]}" ctest -j "$jobs" --output-on-failure --timeout 300 --repeat until-pass:2)
fi
echo "== [windows] done in $((SECONDS - started)) s"
