#!/usr/bin/env bash
# The demo: on a fresh Debian 12 machine (as root, or a user with sudo) it
# installs what is missing, builds saftool and the library (build-demo/),
# creates a store with `saftool init` in a fresh temporary folder, and then
# signs and verifies a file with SM2 and with RSA, has OpenSSL's command line
# verify the SM2 signature on its own, and encrypts and decrypts a message
# with SM2.  Every step is printed with its result; the script exits non-zero
# when any step fails.
#
#   bash scripts/demo.sh [--windows] [--build-dir DIR] [--keep]
#
#   --windows        the same steps with the Windows programs (saftool.exe,
#                    TEVO_CLIENT_SAF.dll, the token's DLL) under Wine, from a
#                    tree of scripts/build-windows.sh (build-demo-windows/);
#                    OpenSSL's Linux command line still checks the outputs
#   --build-dir DIR  use an existing build tree (DIR/bin/saftool, or
#                    DIR/bin/saftool.exe) instead of installing and building
#   --keep           keep the temporary folder (its name is printed)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir=""
keep=0
windows=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) [ $# -ge 2 ] || { echo "--build-dir needs a folder" >&2; exit 2; }
                 build_dir="$(cd "$2" && pwd)"; shift 2 ;;
    --keep) keep=1; shift ;;
    --windows) windows=1; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

step_no=0
step() {  # step "what" command...: runs the command, shows its output and the result
  local what="$1"; shift
  step_no=$((step_no + 1))
  echo
  echo "== step $step_no: $what"
  local shown="$*"
  case "$1" in
    st) shown="$tool_shown --home $home ${*:2}" ;;
    saftool) shown="$tool_shown ${*:2}" ;;
    refused) [ "${2:-}" = st ] && shown="! $tool_shown --home $home ${*:3}" ;;
  esac
  echo "   \$ $shown"
  if "$@"; then
    echo "   -> ok"
  else
    echo "   -> FAILED (exit code $?)"
    exit 1
  fi
}
show() {  # show "label" file: the file's bytes in hexadecimal
  echo "   $1 ($(stat -c %s "$2") bytes): $(od -An -v -tx1 "$2" | tr -d ' \n')"
}
refused() {  # refused command...: succeeds when the command fails
  if "$@"; then return 1; fi
  return 0
}

tool_shown=saftool
if [ "$windows" = 1 ]; then
  tool_shown="wine saftool.exe"
  if [ -z "$build_dir" ]; then
    build_dir="$root/build-demo-windows"
    step "install the missing Debian packages" bash "$root/scripts/install-deps.sh"
    # The cross-compilers and Wine, the cross-built dependencies, the tree.
    step "cross-build the Windows programs and DLLs (build tree $build_dir)" \
      env TEVO_WINDOWS_CMAKE_ARGS="-DTEVO_BUILD_PROGRAMS=ON ${TEVO_WINDOWS_CMAKE_ARGS:-}" \
      bash "$root/scripts/build-windows.sh" "$build_dir"
  fi
  saftool_exe="$build_dir/bin/saftool.exe"
  [ -f "$saftool_exe" ] || { echo "no $saftool_exe" >&2; exit 1; }
  command -v wine >/dev/null || { echo "no wine (scripts/build-windows.sh installs it)" >&2; exit 1; }
  # The Wine prefix of scripts/build-windows.sh unless one is set.
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEPREFIX="${WINEPREFIX:-${TEVO_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tevo-mingw}/wineprefix}"
  saftool() { wine "$saftool_exe" "$@"; }
else
  if [ -z "$build_dir" ]; then
    build_dir="$root/build-demo"
    step "install the missing Debian packages" bash "$root/scripts/install-deps.sh"
    step "configure (build tree $build_dir)" \
      cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVO_BUILD_TESTS=OFF
    step "build saftool, the library, the software token and the companions" \
      cmake --build "$build_dir" -j "$(nproc)" --target saftool
  fi
  saftool_bin="$build_dir/bin/saftool"
  [ -x "$saftool_bin" ] || { echo "no $saftool_bin" >&2; exit 1; }
  saftool() { "$saftool_bin" "$@"; }
fi

work="$(mktemp -d /tmp/saftool-demo-XXXXXX)"
if [ "$keep" = 1 ]; then
  echo "(keeping $work)"
else
  trap 'rm -rf "$work"' EXIT
fi
home="$work/store"
# Demo PINs; saftool reads them from the environment (or --pin, or asks).
export SAFTOOL_PIN=demo1234 SAFTOOL_ADMIN_PIN=admin1234
st() { saftool --home "$home" "$@"; }

printf 'The quick brown fox jumps over the lazy dog.\n' >"$work/document.txt"
printf 'Meet me at the usual place at noon.\n' >"$work/message.txt"

step "saftool init: token, demo CA, certificates, signed configuration" saftool init "$home"
step "list the containers and their certificates" st list
step "sign the document with SM2 (DEMO_SM2)" \
  st sign --alg sm2 --in "$work/document.txt" --out "$work/document.sm2.sig"
show "SM2 signature, DER" "$work/document.sm2.sig"
step "verify the SM2 signature with saftool" \
  st verify --alg sm2 --in "$work/document.txt" --sig "$work/document.sm2.sig"
openssl x509 -in "$home/certs/DEMO_SM2-sign.pem" -pubkey -noout >"$work/sm2-sign.pub.pem"
step "verify the SM2 signature with OpenSSL's command line" \
  openssl dgst -sm3 -verify "$work/sm2-sign.pub.pem" -sigopt distid:1234567812345678 \
    -signature "$work/document.sm2.sig" "$work/document.txt"
{ cat "$work/document.txt"; echo "one more line"; } >"$work/tampered.txt"
step "a changed document does not verify" \
  refused st verify --alg sm2 --in "$work/tampered.txt" --sig "$work/document.sm2.sig"
step "sign the document with RSA 2048 (DEMO_RSA_2048, SHA-256)" \
  st sign --alg rsa --in "$work/document.txt" --out "$work/document.rsa.sig"
show "RSA signature" "$work/document.rsa.sig"
step "verify the RSA signature with saftool" \
  st verify --alg rsa --in "$work/document.txt" --sig "$work/document.rsa.sig"
openssl x509 -in "$home/certs/DEMO_RSA_2048-sign.pem" -pubkey -noout >"$work/rsa-sign.pub.pem"
step "verify the RSA signature with OpenSSL's command line" \
  openssl dgst -sha256 -verify "$work/rsa-sign.pub.pem" -signature "$work/document.rsa.sig" "$work/document.txt"
step "encrypt the message with SM2 to DEMO_SM2's encryption certificate" \
  st encrypt --cert "$home/certs/DEMO_SM2-enc.pem" --in "$work/message.txt" --out "$work/message.sm2"
show "SM2 ciphertext, 04 || x1 || y1 || C3 || C2" "$work/message.sm2"
step "decrypt it with the DEMO_SM2 container" \
  st decrypt --alg sm2 --in "$work/message.sm2" --out "$work/message.out"
echo "   decrypted: $(cat "$work/message.out")"
step "the decrypted message is the original" cmp "$work/message.txt" "$work/message.out"
echo
echo "== the demo passed: $step_no steps"
