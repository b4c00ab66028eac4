#!/usr/bin/env bash
# Runs every libFuzzer target of a KWC_FUZZ build tree for a bounded time.
#
#   tests/fuzz/run.sh BUILD_DIR [TOTAL_SECONDS]
#
# The targets share TOTAL_SECONDS of wall-clock time (default 240): they run
# side by side, as many at once as there are processors, and each round gets
# an equal part. Each starts from its seed corpus in tests/fuzz/corpus/<name>
# (read only) and keeps what it learns in BUILD_DIR/fuzz-work/<name>/corpus.
# A crash, a leak, a sanitizer report or a broken invariant fails the run; the
# input is left in BUILD_DIR/fuzz-work/<name>/artifacts. Copy it into the seed
# corpus (named after what it found) once the fault is fixed: from then on the
# seed replay of every test tree checks it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: $0 BUILD_DIR [TOTAL_SECONDS]}
budget=${2:-240}

mapfile -t targets < <(find "$build/tests/fuzz" -maxdepth 1 -type f -perm -u+x -name 'kwc_fuzz_*' \
                         ! -name 'kwc_fuzz_seeds_*' | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/tests/fuzz (configure with -DKWC_FUZZ=ON)" >&2
  exit 1
fi
slots=$(nproc)
[ "$slots" -gt ${#targets[@]} ] && slots=${#targets[@]}
rounds=$(( (${#targets[@]} + slots - 1) / slots ))
seconds=$(( budget / rounds ))
[ "$seconds" -lt 1 ] && seconds=1
echo "fuzzing ${#targets[@]} target(s), $slots at a time, ${seconds}s each"

work="$build/fuzz-work"
run_one() {
  local target=$1 name=${1##*/kwc_fuzz_}
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
              -print_final_stats=1 -artifact_prefix="$work/$name/artifacts/" \
              "$work/$name/corpus" "$here/corpus/$name" > "$work/$name/log" 2>&1
}

failed=()
report() { # status name
  if [ "$1" -eq 0 ]; then
    echo "  $2: $(awk '/^stat::number_of_executed_units/ {print $2}' "$work/$2/log") inputs, no finding"
  else
    failed+=("$2")
    echo "  $2: FAILED (log: $work/$2/log)"
    tail -n 40 "$work/$2/log"
  fi
}
# Waits for one target to end and reports it.
reap() {
  local pid status=0
  wait -n -p pid || status=$?
  report "$status" "${names[$pid]}"
  unset "names[$pid]"
}
declare -A names=()
for target in "${targets[@]}"; do
  [ ${#names[@]} -ge "$slots" ] && reap
  run_one "$target" &
  names[$!]=${target##*/kwc_fuzz_}
done
while [ ${#names[@]} -gt 0 ]; do reap; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing passed"
