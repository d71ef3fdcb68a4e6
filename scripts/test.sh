#!/usr/bin/env bash
# The test command: installs what is missing, then configures, builds and runs
# every test twice — a normal build (benchmarks compiled, not run) and an
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="$(nproc)"

run_variant() {
  local name="$1"; shift
  local dir="$root/build-ci/$name"
  echo "== [$name] configure"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  echo "== [$name] build"
  cmake --build "$dir" -j "$jobs"
  echo "== [$name] test"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 900)
}

mkdir -p build-ci
run_variant normal -DTEVO_BUILD_BENCH=ON
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_variant sanitize -DTEVO_SANITIZE=ON
echo "== all tests passed in both builds"
