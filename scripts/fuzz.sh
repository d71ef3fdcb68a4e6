#!/usr/bin/env bash
# scripts/fuzz.sh [BUILD_DIR] [SECONDS]
#
# Configures and builds the libFuzzer targets of fuzz/ with clang (default
# build tree build-ci/fuzz), then runs every target for SECONDS (default 20)
# on a scratch copy of its seeds, as many at a time as there are cores.
# Exits non-zero when a target fails, printing the reproducer's path and the
# sanitizer's report.  See fuzz/README.md.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-ci/fuzz}"
seconds="${2:-20}"
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [BUILD_DIR] [SECONDS]" >&2; exit 2 ;; esac
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool not found (Debian: clang, libclang-rt-14-dev)" >&2; exit 1; }
done
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== [fuzz] configure $dir"
# Warnings are not errors here: this build looks for memory errors, and
# clang's warnings of the tree are another build's concern.
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DTEVO_BUILD_FUZZ=ON -DTEVO_BUILD_TESTS=OFF -DTEVO_WERROR=OFF >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
echo "== [fuzz] build"
cmake --build "$dir" -j "$(nproc)" --target fuzz

targets=()
for src in "$root"/fuzz/*.cpp; do
  name="$(basename "$src" .cpp)"
  [ -x "$dir/bin/fuzz_$name" ] && targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets built in $dir/bin" >&2; exit 1; }

# Scratch space: corpora grow here, the checked-in seeds stay as they are.
run="$dir/run"
rm -rf "$run"
mkdir -p "$run/corpus" "$run/artifacts" "$run/appdata"
# The library's logs would go under TEVO/log of this folder, which does not exist.
export TEVO_COMMON_APPDATA="$run/appdata"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

run_target() {
  local name="$1" corpus="$run/corpus/$1" args=()
  mkdir -p "$corpus"
  if [ -d "$root/fuzz/corpus/$name" ]; then cp "$root/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true; fi
  [ -f "$root/fuzz/$name.dict" ] && args+=("-dict=$root/fuzz/$name.dict")
  local rc=0
  "$dir/bin/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$run/artifacts/$name-" "${args[@]}" "$corpus" >"$run/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$run/$name.rc"
}

jobs="$(nproc)"
echo "== [fuzz] ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=0
for name in "${targets[@]}"; do
  rc="$(cat "$run/$name.rc" 2>/dev/null || echo 1)"
  log="$run/$name.log"
  execs="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)"
  if [ "$rc" = 0 ]; then
    printf '   %-22s ok    %s exec/s, %s\n' "$name" "${execs:-?}" "${cov:-cov: ?}"
    continue
  fi
  failed=1
  printf '   %-22s FAILED (exit %s)\n' "$name" "$rc"
  # The sanitizer's report (its first frames) or the failed property.
  awk '/==[0-9]+== ?ERROR|property failed|runtime error|ALARM|out-of-memory/ { show = 1 }
       show && n < 30 { print "   | " $0; n++ }
       /^SUMMARY/ { show = 0 }' "$log"
  for a in "$run/artifacts/$name"-*; do
    [ -e "$a" ] || continue
    echo "   reproducer: $a"
    echo "   replay:     TEVO_COMMON_APPDATA=$run/appdata $dir/bin/fuzz_$name $a"
  done
  echo "   log:        $log"
done
if [ "$failed" -ne 0 ]; then
  echo "== [fuzz] a target failed"
  exit 1
fi
echo "== [fuzz] every target ran ${seconds} s without a failure"
