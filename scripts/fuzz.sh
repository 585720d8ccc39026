#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a short time (FUZZ_SECONDS, default
# 20) starting from its seed corpus in tests/fuzz/corpus/<name>. New findings fail the run.
# KORVANE_WERROR=ON makes warnings fail the build (CI sets it).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${FUZZ_SECONDS:-20}"
build="${BUILD_ROOT:-$here/build}/fuzz"
rm -rf "$build"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_FUZZ=ON -DKORVANE_SANITIZE=address -DKORVANE_BUILD_BENCH=OFF \
    -DKORVANE_WERROR="${KORVANE_WERROR:-OFF}" >/dev/null
# Only the fuzz targets (named fuzz_*) are built, not the rest of the tree.
mapfile -t names < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\).*/\1/p' | sort -u)
if [ ${#names[@]} -eq 0 ]; then
    echo "fuzz: no fuzz targets"
    exit 0
fi
cmake --build "$build" -j "$(nproc)" --target "${names[@]}"
for name in "${names[@]}"; do
    t="$(find "$build" -type f -executable -name "$name" | head -n 1)"
    corpus="$here/tests/fuzz/corpus/$name"
    work="$build/corpus-$name"
    mkdir -p "$work"
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/" 2>/dev/null || true
    echo "=== $name (${seconds}s) ==="
    # From a folder of its own: log files that a target switches on land there, not in the
    # checkout or among the corpus inputs.
    run="$build/run-$name"
    mkdir -p "$run"
    (cd "$run" && "$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$work") \
        >"$build/$name.log" 2>&1 \
        || { tail -40 "$build/$name.log"; echo "fuzz: $name found a failure"; exit 1; }
done
echo "fuzz: all targets ran clean"
