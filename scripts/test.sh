#!/usr/bin/env bash
# The test command: installs what is missing, then configures, builds and runs
# every test in each build the project keeps clean:
#   normal    RelWithDebInfo, benchmarks compiled (not run), every test,
#             the API reference (api_docs, no Doxygen warning allowed)
#   sanitize  AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   release   Release (-O3), library, tools, tests and benchmarks, every test
#   install   the release tree installed, the example built against it
#             (pkg-config, CMake package) and run, the Debian package
#             installed and removed (scripts/test-install.sh)
#   tsan      ThreadSanitizer (clang), the tests that use several threads
#   fuzz      every libFuzzer target for a bounded time (scripts/fuzz.sh)
#   windows   the 32-bit Windows build cross-built with MinGW-w64, the
#             DLL's export table checked, every test folder (or those
#             $TEVO_WINDOWS_TEST_FOLDERS names) run under Wine
#             (scripts/build-windows.sh)
# Warnings are errors in all of them.  Build trees go to build-ci/; compiler
# output is cached by ccache outside the clone ($TEVO_CCACHE_DIR, default
# ~/.cache/tevo-ccache).  `scripts/test.sh normal release` runs only the
# named builds.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="$(nproc)"

export CCACHE_DIR="${TEVO_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tevo-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# configure_build NAME [CMAKE ARGS...]: configures and builds build-ci/NAME.
# TARGETS (an array, empty for all) limits what is built.
configure_build() {
  local name="$1"; shift
  local dir="$root/build-ci/$name"
  echo "== [$name] configure"
  cmake -S "$root" -B "$dir" -DTEVO_WERROR=ON "${launcher[@]}" "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  echo "== [$name] build"
  if [ ${#TARGETS[@]} -eq 0 ]; then
    cmake --build "$dir" -j "$jobs"
  else
    cmake --build "$dir" -j "$jobs" --target "${TARGETS[@]}"
  fi
}

# run_variant NAME CTEST_ARGS... -- CMAKE_ARGS...
run_variant() {
  local name="$1"; shift
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  configure_build "$name" "$@"
  echo "== [$name] test"
  (cd "$root/build-ci/$name" && ctest -j "$jobs" --output-on-failure --timeout 900 "${ctest_args[@]}")
}

wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=(normal sanitize release install tsan fuzz windows)
mkdir -p build-ci
for v in "${wanted[@]}"; do
  TARGETS=()
  case "$v" in
    normal)
      run_variant normal -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVO_BUILD_BENCH=ON
      # The API reference of saf.h and skf.h: any Doxygen warning fails the build.
      echo "== [normal] api_docs"
      cmake --build "$root/build-ci/normal" --target api_docs ;;
    sanitize)
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_variant sanitize -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVO_SANITIZE=ON ;;
    release)
      run_variant release -- -DCMAKE_BUILD_TYPE=Release -DTEVO_BUILD_BENCH=ON ;;
    install)
      # The release tree (built again only when something changed).
      configure_build release -DCMAKE_BUILD_TYPE=Release -DTEVO_BUILD_BENCH=ON
      echo "== [install] scripts/test-install.sh"
      bash scripts/test-install.sh "$root/build-ci/release" ;;
    tsan)
      # The tests that run the library on several threads, with what they load.
      TARGETS=(threads_tests engine_sm2_tests tevo_client_saf)
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
        run_variant tsan -R 'Threads' -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVO_SANITIZE_THREAD=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ ;;
    fuzz)
      if [ -f scripts/fuzz.sh ]; then
        echo "== [fuzz] build and bounded run"
        bash scripts/fuzz.sh "$root/build-ci/fuzz"
      fi ;;
    windows)
      # Every test folder unless TEVO_WINDOWS_TEST_FOLDERS names some.
      folders="${TEVO_WINDOWS_TEST_FOLDERS:-}"
      echo "== [windows] scripts/build-windows.sh (test folders: ${folders:-all})"
      TEVO_WINDOWS_BUILD_TESTS=ON TEVO_WINDOWS_TEST=1 \
        TEVO_WINDOWS_CMAKE_ARGS="-DTEVO_TEST_FOLDERS=$folders ${TEVO_WINDOWS_CMAKE_ARGS:-}" \
        bash scripts/build-windows.sh "$root/build-ci/windows" ;;
    *) echo "unknown build: $v (normal, sanitize, release, install, tsan, fuzz, windows)" >&2; exit 2 ;;
  esac
done
echo "== all tests passed in: ${wanted[*]}"
