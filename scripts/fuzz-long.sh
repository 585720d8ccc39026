#!/usr/bin/env bash
# Long fuzzing runs (not in CI): each named target (default: all) for a number of executions or a
# time, one after another, at idle priority (SCHED_IDLE where chrt is there, else nice 19) so that
# the machine stays usable: builds and tests beside it get the processors first. The corpus
# each target grows is kept between runs (<build>/fuzz-ubsan/corpus-<name>), so a run goes on
# where the last one stopped; a finding does not stop the other targets.
#
#   scripts/fuzz-long.sh [--runs N] [--seconds S] [--asan] [TARGET...]  (default --runs 10000000)
#
# With both --runs and --seconds, each target stops at whichever comes first.
#
# The runs use the throughput build (fuzz.sh --ubsan: UndefinedBehaviorSanitizer without
# AddressSanitizer, in <build>/fuzz-ubsan), several times faster but blind to memory errors that
# do not crash. --asan runs CI's ASan+UBSan build instead (<build>/fuzz). Before calling a target
# clean, replay what the throughput run grew in the ASan build, each input once:
#   $(find build/fuzz -type f -name <name>) build/fuzz-ubsan/corpus-<name>/*
#
# Findings: <build>/fuzz-ubsan/findings-<name>/ (<build>/fuzz/... with --asan): crash-*, leak-*,
# timeout-* inputs. Fix the fault, add the input to tests/fuzz/corpus/<name>/ (the replay test of
# the ordinary build then runs it), and merge new coverage worth keeping into the seeds with
# libFuzzer's -merge=1 if it stays small. The summary lines per target (executions, executions per
# second, peak memory) are printed and kept in the build's <name>.log.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runs=(--runs 10000000)
seconds=()
build=(--ubsan)
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=(--runs "${2:?--runs needs a number}"); shift ;;
        --seconds) seconds=(--seconds "${2:?--seconds needs a number}"); shift ;;
        --asan) build=() ;;
        -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;;
        -*) echo "fuzz-long: unknown option $1 (see --help)" >&2; exit 2 ;;
        *) targets+=("$1") ;;
    esac
    shift
done
idle=(nice -n 19)
command -v chrt >/dev/null 2>&1 && chrt -i 0 true 2>/dev/null && idle=(chrt -i 0 nice -n 19)
exec "${idle[@]}" "$here/fuzz.sh" --reuse --keep-going ${build[@]+"${build[@]}"} "${runs[@]}" ${seconds[@]+"${seconds[@]}"} ${targets[@]+"${targets[@]}"}
