#!/bin/sh
# Regenerates the measurement table of docs/performance.md from the benchmarks of a release
# build: per-stage times of HQVGA and VGA frames, instructions per VGA frame (callgrind), and
# frames per second with CPU per frame through the C interface and through Python.
#
#   scripts/perf-table.sh [BUILD_DIR] [--print]
#
# BUILD_DIR defaults to build/release (configured with KORVANE_BUILD_TESTS or KORVANE_BUILD_BENCH,
# built with the bench_* targets and the Python module). The table replaces the one between the
# markers in docs/performance.md; --print writes it to standard output instead. Takes a few
# minutes; without valgrind the instruction rows say so and the rest is still measured.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=build/release
PRINT=0
for arg in "$@"; do
    case "$arg" in
        --print) PRINT=1 ;;
        -h | --help)
            sed -n '2,11p' "$0"
            exit 0
            ;;
        *) BUILD=$arg ;;
    esac
done
case "$BUILD" in
    /*) ;;
    *) BUILD="$ROOT/$BUILD" ;;
esac
BENCH="$BUILD/bench"
for b in bench_camera bench_correction bench_postproc bench_dmb_reg bench_sdk; do
    if [ ! -x "$BENCH/$b" ]; then
        echo "perf-table: $BENCH/$b missing; build it first:" >&2
        echo "  cmake --build $BUILD -j2 --target $b" >&2
        exit 1
    fi
done

PY=/usr/bin/python3
OUT=$(mktemp -d "${TMPDIR:-/tmp}/korvane-perf.XXXXXX")
trap 'rm -rf "$OUT"' EXIT INT TERM
export OMP_WAIT_POLICY=passive
# The VGA camera's default configuration files go to the scratch directory, not the user's.
export XDG_CONFIG_HOME="$OUT"

uptime >"$OUT/load_before"

# Each benchmark as JSON; short minimum times keep the whole run to a few minutes.
run_bench() { # name filter
    "$BENCH/$1" --benchmark_filter="$2" --benchmark_min_time=0.5 \
        --benchmark_format=json --benchmark_out="$OUT/$1.json" >/dev/null 2>"$OUT/$1.err" || {
        echo "perf-table: $1 failed:" >&2
        cat "$OUT/$1.err" >&2
        exit 1
    }
}
echo "perf-table: stage benchmarks ..." >&2
run_bench bench_camera 'BM_HqvgaDepth$'
run_bench bench_correction 'BM_CorrectionFrameVgaSf/1/|BM_FusionTwoFreqs|BM_FrameDfGrayBg'
run_bench bench_postproc 'BM_PostProcVgaSdkSettings/1$'
run_bench bench_dmb_reg '/1$'
echo "perf-table: C interface, both workers ..." >&2
run_bench bench_sdk 'BM_SdkDoubleFreqVga'

# Instructions per steady VGA frame: the last dump after a complete call of each library entry.
if command -v valgrind >/dev/null 2>&1; then
    echo "perf-table: callgrind ..." >&2
    valgrind --tool=callgrind --callgrind-out-file="$OUT/cg.corr" \
        --toggle-collect=qytcorrRunCorrection --dump-after=qytcorrRunCorrection \
        "$BENCH/bench_correction" --benchmark_filter=BM_FrameDfGrayBg \
        --benchmark_min_time=0.001 >/dev/null 2>"$OUT/cg.corr.err" || true
    valgrind --tool=callgrind --callgrind-out-file="$OUT/cg.pp" \
        --toggle-collect=qytppRunPostProcess --dump-after=qytppRunPostProcess \
        "$BENCH/bench_postproc" --benchmark_filter='SdkSettings/1$' \
        --benchmark_min_time=0.001 >/dev/null 2>"$OUT/cg.pp.err" || true
fi

# Python: the unthrottled virtual cameras, arrays fetched, nothing written.
if [ -d "$BUILD/python" ]; then
    echo "perf-table: Python ..." >&2
    PYTHONPATH="$BUILD/python" "$PY" "$ROOT/bench/bench_python_frames.py" 200 \
        >"$OUT/python.txt" 2>"$OUT/python.err" || true
fi

uptime >"$OUT/load_after"
lscpu >"$OUT/lscpu" 2>/dev/null || true
# The commit measured; "-dirty" when sources differ from it (this page's own table aside).
{
    rev=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
    git -C "$ROOT" diff --quiet HEAD -- . ':!docs/performance.md' 2>/dev/null || rev="$rev-dirty"
    echo "$rev"
} >"$OUT/rev"

"$PY" - "$OUT" "$ROOT/docs/performance.md" "$PRINT" <<'EOF'
import glob
import json
import os
import re
import sys

out, doc, print_only = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
VGA = 640 * 480
HQVGA = 240 * 180


def bench(name):
    with open(os.path.join(out, name + ".json")) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"]}


def ms(b, key):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b[key] * scale


def find(results, prefix):
    for name, b in results.items():
        if name.startswith(prefix) and b.get("run_type", "iteration") == "iteration":
            return b
    return None


cam, corr, pp = bench("bench_camera"), bench("bench_correction"), bench("bench_postproc")
dmb, sdk = bench("bench_dmb_reg"), bench("bench_sdk")

rows = []  # stage, frame, pixels, benchmark


def stage(label, frame, pixels, b):
    if b is None:
        rows.append("| %s | %s | n/a | n/a | n/a |" % (label, frame))
        return None
    wall, cpu = ms(b, "real_time"), ms(b, "cpu_time")
    rows.append("| %s | %s | %.2f | %.2f | %.1f |" % (label, frame, wall, cpu,
                                                       cpu * 1e6 / pixels))
    return cpu


stage("HQVGA depth (device conversion)", "240 x 180", HQVGA, find(cam, "BM_HqvgaDepth"))
sf = stage("VGA correction, single frequency", "640 x 480", VGA,
           find(corr, "BM_CorrectionFrameVgaSf/1/"))
df = stage("VGA correction, dual frequency with gray and background", "640 x 480", VGA,
           find(corr, "BM_FrameDfGrayBg"))
stage("- of which fusion of the two frequencies", "640 x 480", VGA,
      find(corr, "BM_FusionTwoFreqs"))
p = stage("VGA post-processing, the SDK's settings", "640 x 480", VGA,
          find(pp, "BM_PostProcVgaSdkSettings/1"))
stage("De-motion-blur, one slot", "640 x 480", VGA, find(dmb, "BM_DeMotionBlurSlot/1"))
stage("Registration of one colour image", "640 x 480", VGA, find(dmb, "BM_Registration/1"))
if sf is not None and p is not None:
    rows.append("| **VGA single frequency: correction + post-processing** | 640 x 480 | | "
                "**%.2f** | **%.1f** |" % (sf + p, (sf + p) * 1e6 / VGA))
if df is not None and p is not None:
    rows.append("| **VGA dual frequency: correction + post-processing** | 640 x 480 | | "
                "**%.2f** | **%.1f** |" % (df + p, (df + p) * 1e6 / VGA))


def callgrind_frame(base):
    """Instructions of the last complete call (the last dump with a non-zero total)."""
    best, best_n = None, -1
    for path in glob.glob(base + ".*"):
        m = re.search(r"\.(\d+)$", path)
        if not m:
            continue
        with open(path) as f:
            total = next((int(l.split()[1]) for l in f if l.startswith("totals:")), 0)
        if total > 0 and int(m.group(1)) > best_n:
            best, best_n = total, int(m.group(1))
    return best


ic = []
c_ins = callgrind_frame(os.path.join(out, "cg.corr"))
p_ins = callgrind_frame(os.path.join(out, "cg.pp"))
if c_ins is None or p_ins is None:
    ic.append("| instructions per VGA dual-frequency frame | not measured (valgrind missing "
              "or failed) |")
else:
    ic.append("| correction (`qytcorrRunCorrection`) | %s |" % format(c_ins, ","))
    ic.append("| post-processing (`qytppRunPostProcess`) | %s |" % format(p_ins, ","))
    ic.append("| **together** | **%s** (%.0f per pixel) |" % (format(c_ins + p_ins, ","),
                                                           (c_ins + p_ins) / VGA))

tp = []
b = find(sdk, "BM_SdkDoubleFreqVga")
if b is not None:
    tp.append("| C interface, VGA dual frequency, both workers (`bench_sdk`) | %.1f | %.2f | "
              "%d results, %d time-outs |" % (b["fps"], b["cpu_ms"], b["results"],
                                               b["timeouts"]))
py = os.path.join(out, "python.txt")
if os.path.exists(py):
    for line in open(py):
        m = re.match(r"(\w+)\s+(\w+)\s+(\d+) frames\s+([\d.]+) fps\s+([\d.]+) ms CPU", line)
        if m:
            tp.append("| Python, %s %s, arrays fetched (`bench_python_frames.py`) | %s | %s | "
                      "%s frames, virtual camera's frames included |" %
                      (m.group(1), m.group(2), m.group(4), m.group(5), m.group(3)))
else:
    tp.append("| Python | not measured (no Python module in the build) | | |")

lscpu = {}
for line in open(os.path.join(out, "lscpu")):
    if ":" in line:
        k, v = line.split(":", 1)
        lscpu[k.strip()] = v.strip()
mhz = lscpu.get("CPU max MHz") or lscpu.get("CPU MHz")
if not mhz and os.path.exists("/proc/cpuinfo"):
    mhz = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("cpu MHz")), None)
machine = "%s, %s CPUs (%s threads per core), %s MHz, %s" % (
    lscpu.get("Model name", "?"), lscpu.get("CPU(s)", "?"), lscpu.get("Thread(s) per core", "?"),
    mhz or "?", lscpu.get("Architecture", "?"))
load = lambda name: open(os.path.join(out, name)).read().split("load average:")[-1].strip()
rev = open(os.path.join(out, "rev")).read().strip()

table = "\n".join([
    "Measured at `%s` on: %s. Load average before / after: %s / %s." % (
        rev, machine, load("load_before"), load("load_after")),
    "",
    "| Stage (one thread) | Frame | ms wall | ms CPU | ns per pixel (CPU) |",
    "|---|---|---:|---:|---:|",
] + rows + [
    "",
    "| Instructions per frame (callgrind, steady frame) | Count |",
    "|---|---:|",
] + ic + [
    "",
    "| Throughput | Frames per second | ms CPU per frame (all threads) | Note |",
    "|---|---:|---:|---|",
] + tp)

if print_only:
    print(table)
    sys.exit(0)
begin, end = "<!-- perf-table:begin -->", "<!-- perf-table:end -->"
text = open(doc).read()
i, j = text.find(begin), text.find(end)
if i < 0 or j < i:
    sys.exit("perf-table: markers missing in %s" % doc)
text = text[:i + len(begin)] + "\n" + table + "\n" + text[j:]
open(doc, "w").write(text)
print("perf-table: %s updated" % doc, file=sys.stderr)
EOF
