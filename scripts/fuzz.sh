#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each from its seed corpus in tests/fuzz/corpus/<name>. A finding fails the run; its input is
# kept in <build>/fuzz/findings-<name>/.
#
#   scripts/fuzz.sh [--ci | --seconds S | --runs N] [--ubsan] [--reuse] [--keep-going] [TARGET...]
#
#   --ci          deterministic: a fixed seed (-seed=1) and the number of executions per target in
#                 tests/fuzz/ci-runs (sized for about 7 s each), starting from the committed seeds
#                 only, so the same tree gives the same verdict (CI runs this; the targets that
#                 drive the SDK's worker threads may still vary a little with thread timing)
#   --seconds S   run each target for S seconds (default: FUZZ_SECONDS, else 20)
#   --runs N      run each target for N executions (a long run: see scripts/fuzz-long.sh); with
#                 --seconds too, whichever ends first
#   --ubsan       the throughput build for long runs: UndefinedBehaviorSanitizer without
#                 AddressSanitizer, typically several times faster but blind to memory errors that
#                 do not crash; built in <build>/fuzz-ubsan. Replay its corpus in the ASan build
#                 now and then (a short --reuse run of the same target does it). Not with --ci.
#   --reuse       keep the build and the corpus each target grew in earlier runs
#                 (<build>/fuzz/corpus-<name>), instead of building afresh from the seeds
#   --keep-going  run the other targets after a finding; the exit status still says it failed
#   TARGET...     only these targets (default: every fuzz_* target)
#
# KORVANE_WERROR=ON makes warnings fail the build (CI sets it); BUILD_ROOT moves the build (default
# build/). Each target runs in a folder of its own (<build>/fuzz/run-<name>), its log in
# <build>/fuzz/<name>.log (<build>/fuzz-ubsan/... for --ubsan), whose last lines give the executions done ("stat::number_of_executed_units").
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${FUZZ_SECONDS:-20}"
runs=""
seconds_set=0
ci=0
ubsan=0
reuse=0
keep_going=0
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --ci) ci=1 ;;
        --seconds) seconds="${2:?--seconds needs a number}"; seconds_set=1; shift ;;
        --runs) runs="${2:?--runs needs a number}"; shift ;;
        --ubsan) ubsan=1 ;;
        --reuse) reuse=1 ;;
        --keep-going) keep_going=1 ;;
        -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;;
        -*) echo "fuzz: unknown option $1 (see --help)" >&2; exit 2 ;;
        *) targets+=("$1") ;;
    esac
    shift
done
for n in "$seconds" ${runs:+"$runs"}; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: '$n' is not a positive whole number" >&2; exit 2; }
done
if [ "$ci" = 1 ] && [ "$reuse" = 1 ]; then
    echo "fuzz: --ci starts from the committed seeds; it does not combine with --reuse" >&2
    exit 2
fi
if [ "$ci" = 1 ] && [ "$ubsan" = 1 ]; then
    echo "fuzz: --ci runs the ASan build; it does not combine with --ubsan" >&2
    exit 2
fi
if [ "$ubsan" = 1 ]; then
    build="${BUILD_ROOT:-$here/build}/fuzz-ubsan"
    sanitize=undefined
else
    build="${BUILD_ROOT:-$here/build}/fuzz"
    sanitize=address
fi
[ "$reuse" = 1 ] || rm -rf "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVANE_FUZZ=ON -DKORVANE_SANITIZE="$sanitize" -DKORVANE_BUILD_BENCH=OFF \
        -DKORVANE_WERROR="${KORVANE_WERROR:-OFF}" >/dev/null
fi
# Only the fuzz targets (named fuzz_*) are built, not the rest of the tree.
mapfile -t names < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\).*/\1/p' | sort -u)
if [ ${#names[@]} -eq 0 ]; then
    echo "fuzz: no fuzz targets"
    exit 0
fi
if [ ${#targets[@]} -gt 0 ]; then
    for t in "${targets[@]}"; do
        printf '%s\n' "${names[@]}" | grep -qx "$t" \
            || { echo "fuzz: no target $t (targets: ${names[*]})" >&2; exit 2; }
    done
    names=("${targets[@]}")
fi
cmake --build "$build" -j "$(nproc)" --target "${names[@]}"

# Executions per target for --ci: "<name> <runs>" lines; a target without a line gets the default.
ci_runs() {
    local line
    line="$(grep -E "^$1[[:space:]]" "$here/tests/fuzz/ci-runs" 2>/dev/null | head -n 1)"
    if [ -n "$line" ]; then
        echo "${line##* }"
    else
        sed -n 's/^default[[:space:]]\+//p' "$here/tests/fuzz/ci-runs"
    fi
}

# Idle OpenMP threads of the SDK's targets sleep instead of spinning beside the fuzzer.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
failed=()
for name in "${names[@]}"; do
    t="$(find "$build" -type f -executable -name "$name" | head -n 1)"
    corpus="$here/tests/fuzz/corpus/$name"
    work="$build/corpus-$name"
    findings="$build/findings-$name"
    mkdir -p "$work" "$findings"
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/" 2>/dev/null || true
    args=(-rss_limit_mb=2048 -print_final_stats=1 "-artifact_prefix=$findings/")
    if [ "$ci" = 1 ]; then
        n="$(ci_runs "$name")"
        # -reload=0: the corpus is not re-read on a timer, which would make the order of
        # mutations depend on the machine's speed.
        args+=(-seed=1 "-runs=$n" -reload=0)
        what="$n runs, seed 1"
    elif [ -n "$runs" ]; then
        args+=("-runs=$runs")
        what="$runs runs"
        if [ "$seconds_set" = 1 ]; then
            args+=("-max_total_time=$seconds")
            what="$what or ${seconds}s"
        fi
    else
        args+=("-max_total_time=$seconds")
        what="${seconds}s"
    fi
    echo "=== $name ($what) ==="
    # From a folder of its own: log files that a target switches on land there, not in the
    # checkout or among the corpus inputs.
    run="$build/run-$name"
    mkdir -p "$run"
    status=0
    # The wall and CPU seconds go beside the log: executions per CPU second size tests/fuzz/ci-runs
    # even on a loaded machine, where the rate libFuzzer prints (per wall second) says little.
    TIMEFORMAT='%R %U %S'
    { time { (cd "$run" && "$t" "${args[@]}" "$work") >"$build/$name.log" 2>&1 || status=$?; }; } \
        2>"$build/$name.time"
    sed -n 's/^stat::\(number_of_executed_units\|average_exec_per_sec\|peak_rss_mb\|new_units_added\):[[:space:]]*/  \1 /p' \
        "$build/$name.log"
    awk '{ printf "  seconds %s, CPU seconds %.1f\n", $1, $2 + $3 }' "$build/$name.time"
    if [ "$status" != 0 ]; then
        tail -40 "$build/$name.log"
        echo "fuzz: $name found a failure (input kept in $findings/)"
        failed+=("$name")
        [ "$keep_going" = 1 ] || exit 1
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failures in ${failed[*]}"
    exit 1
fi
echo "fuzz: all targets ran clean"
