#!/usr/bin/env bash
# scripts/test-install.sh BUILD_DIR
#
# Checks what a user of the library gets from a build tree BUILD_DIR (built,
# with the manual pages):
#   1. `cmake --install` into a temporary prefix: the versioned library
#      (soname libtevo_client_saf.so.1), headers, tools, token, companions,
#      pkg-config file, CMake package and manual pages;
#   2. examples/ built against that prefix through pkg-config and through
#      find_package(TevoClientSaf), and run over a store made by the installed
#      `saftool init`;
#   3. the Debian package (`cpack -G DEB`) installed into this machine with
#      apt-get (as root, or through sudo), the example run against it, and
#      the package purged again, leaving none of its files behind.
#      Step 3 is skipped, with a note, when neither root nor sudo is at hand.
set -euo pipefail
case "${1:-}" in
  -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  '') echo "usage: scripts/test-install.sh BUILD_DIR (see --help)" >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { echo "usage: scripts/test-install.sh BUILD_DIR (see --help)" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d /tmp/tevo-install-XXXXXX)"
package_installed=0
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
cleanup() {
  if [ "$package_installed" = 1 ]; then "${sudo_cmd[@]}" apt-get purge -y -qq tevo-client-saf >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-install: $*" >&2; exit 1; }
export SAFTOOL_PIN=example1 SAFTOOL_ADMIN_PIN=admin123

# run_example PREFIX LIBDIR EXAMPLE...: a store from PREFIX's saftool, then
# each example binary signs and verifies over it.
run_example() {
  local prefix="$1" libdir="$2"; shift 2
  local store="$work/store-$RANDOM"
  "$prefix/bin/saftool" init "$store" >"$work/init.log" 2>&1 || { cat "$work/init.log"; fail "saftool init failed"; }
  local example
  for example in "$@"; do
    TEVO_COMMON_APPDATA="$store" SOFTSKF_STORE="$store/softskf" \
      LD_LIBRARY_PATH="$libdir/tevo_client_saf/companions" "$example" saftool.xml "$SAFTOOL_PIN" "signed by $example" \
      || fail "$example failed against $prefix"
  done
}

echo "== [install] cmake --install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
lib="$prefix/lib/libtevo_client_saf.so"
[ -L "$lib" ] && [ -L "$lib.1" ] && [ -f "$lib.1.0.0" ] || fail "no versioned library: $(ls -l "$prefix/lib")"
readelf -d "$lib.1.0.0" | grep -q 'SONAME.*\[libtevo_client_saf\.so\.1\]' || fail "the soname is not libtevo_client_saf.so.1"
for f in include/tevo_client_saf/saf.h include/tevo_client_saf/skf.h bin/saftool bin/softskf-util bin/saf-config-sign \
         lib/libsoftskf.so lib/tevo_client_saf/companions/libKeyHistory.so lib/pkgconfig/tevo_client_saf.pc \
         lib/cmake/TevoClientSaf/TevoClientSafConfig.cmake share/man/man1/saftool.1 share/man/man1/softskf-util.1 \
         share/man/man1/saf-config-sign.1; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for tool in saftool softskf-util saf-config-sign; do
  "$prefix/bin/$tool" --version | grep -q "^$tool (tevo_client_saf) " || fail "$tool --version"
  if command -v man >/dev/null; then
    MANPAGER=cat man -l "$prefix/share/man/man1/$tool.1" 2>&1 </dev/null | grep -q "$tool" \
      || fail "the manual page of $tool does not render"
  fi
done

echo "== [install] the example through pkg-config"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --exact-version=1.0.0 tevo_client_saf || fail "pkg-config version"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$root/examples/sm2_sign_verify.c" -o "$work/example-pc" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tevo_client_saf) -Wl,-rpath,"$prefix/lib"

echo "== [install] the example through find_package(TevoClientSaf)"
cmake -S "$root/examples" -B "$work/example-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" \
  >"$work/example-cmake.log" 2>&1 || { cat "$work/example-cmake.log"; fail "examples do not configure"; }
cmake --build "$work/example-cmake" >>"$work/example-cmake.log" 2>&1 || { cat "$work/example-cmake.log"; fail "examples do not build"; }

echo "== [install] run both against the installed tree"
run_example "$prefix" "$prefix/lib" "$work/example-pc" "$work/example-cmake/sm2_sign_verify"

if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
  echo "== [install] the Debian package: skipped (needs root or sudo)"
  exit 0
fi
echo "== [install] the Debian package: cpack, apt-get install, example, remove"
if dpkg-query -W -f='${Status}' tevo-client-saf 2>/dev/null | grep -q 'install ok installed'; then
  fail "tevo-client-saf is installed already; remove it first"
fi
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/deb/*.deb)"
"${sudo_cmd[@]}" apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the package does not install"; }
package_installed=1
dpkg -L tevo-client-saf >"$work/files.txt"
cc -std=c99 -Wall -Wextra -Werror "$root/examples/sm2_sign_verify.c" -o "$work/example-deb" \
  $(pkg-config --cflags --libs tevo_client_saf)
run_example /usr /usr/lib "$work/example-deb"
"${sudo_cmd[@]}" apt-get purge -y -qq tevo-client-saf >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the package does not remove"; }
package_installed=0
while read -r f; do
  [ -f "$f" ] || [ -L "$f" ] || continue
  fail "left behind after removal: $f"
done <"$work/files.txt"
echo "== [install] everything a user installs works"
