#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang under ASan/UBSan in
# build-fuzz/, replays the kept regression inputs, then fuzzes each target for
# the given number of seconds (default 30) from its seed corpus. Exits
# non-zero when any input crashes, leaks, hangs or breaks an invariant.
#
#   scripts/fuzz.sh [seconds] [target...]    targets: png picture ini snapshot text
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(png picture ini snapshot text)

scripts/deps.sh
# clang and libFuzzer's runtime come with these.
missing=()
for p in clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build=build-fuzz
echo "== fuzz: build"
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$build/logs" "$build/artifacts"
# The INI and picture targets write a file or two per input: on tmpfs that is
# fifty times faster than on disk.
scratch=$(mktemp -d -p /dev/shm gleanfold-fuzz.XXXXXX 2>/dev/null ||
          mktemp -d -p "$PWD/$build" scratch.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp"

failed=()
for t in "${targets[@]}"; do
  binary="$build/fuzz_$t"
  log="$build/logs/$t.log"
  # A picture at the 1 GiB pixel limit, its JPEG's coefficients and the
  # sanitizers' overhead fit in 4 GB; one allocation beyond the limit would
  # mean the budget was bypassed.
  options=(-timeout=60 -rss_limit_mb=4096 -malloc_limit_mb=1100
           -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1)
  [ -f "fuzz/dict/$t.dict" ] && options+=(-dict="fuzz/dict/$t.dict")

  shopt -s nullglob
  regressions=(fuzz/regressions/"$t"/*)
  shopt -u nullglob
  : >"$log"
  if [ ${#regressions[@]} -gt 0 ] && ! "$binary" "${options[@]}" "${regressions[@]}" >>"$log" 2>&1; then
    echo "fuzz_$t: a kept regression input fails again (log: $log)"
    tail -n 40 "$log"
    failed+=("$t")
    continue
  fi

  # New finds go to the build folder's corpus; the seeds in the tree are only read.
  mkdir -p "$build/corpus/$t"
  if "$binary" "${options[@]}" -max_total_time="$seconds" "$build/corpus/$t" "fuzz/corpus/$t" \
      >>"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz_$t: ${runs:-?} runs in ${seconds} s, ${#regressions[@]} regression inputs, crashes 0"
  else
    echo "fuzz_$t: FAILED (log: $log, input kept under $build/artifacts/)"
    tail -n 60 "$log"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}"
  exit 1
fi
