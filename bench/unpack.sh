#!/usr/bin/env bash
# Unpack speed and memory against 7-Zip on ~200 MB of mixed files in one LZMA2 archive, or on a
# game of many small files (QV_BENCH_FILES). Prints the time ratios against `7zz x -mmt1` and
# `7zz x`, and the peak resident memory of both (GNU time) against the archive's dictionary size.
#   bench/unpack.sh                               # mixed data
#   QV_BENCH_FILES=40000 QV_BENCH_MB=100 bench/unpack.sh   # 40,000 files in nested folders
# Environment: QV_BENCH_BUILD (build folder, default build-bench), QV_BENCH_DIR (scratch folder,
# default a fresh one under /tmp), QV_BENCH_MB (data size, default 200), QV_BENCH_FILES (file count;
# unset: mixed data), QV_BENCH_RUNS (rounds, default 5), QV_JOBS (build jobs, default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BENCH_BUILD:-$root/build-bench}
size_mb=${QV_BENCH_MB:-200}
files=${QV_BENCH_FILES:-}
runs=${QV_BENCH_RUNS:-5}
work=${QV_BENCH_DIR:-$(mktemp -d /tmp/qv-bench-unpack-XXXXXX)}
mkdir -p "$work"

cmake -S "$root" -B "$build" -G Ninja -DQV_BENCH=ON -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QV_JOBS:-2}" --target qv_bench_unpack >/dev/null
driver="$build/bench/unpack/qv_bench_unpack"

data="$work/data${files:+-$files}"
if [ -n "$files" ] && [ ! -f "$data.done" ]; then
    # Many small files in a few dozen nested folders: half noise, half zeros, sizes around the mean.
    rm -rf "$data"
    /usr/bin/python3 - "$data" "$files" "$size_mb" <<'PY'
import os, random, sys
root, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) << 20
rng = random.Random(7)
for i in range(count):
    folder = os.path.join(root, f"data/pack{i % 8}/group{i % 6}")
    os.makedirs(folder, exist_ok=True)
    size = max(1, int(total / count * rng.uniform(0.2, 1.8)))
    with open(os.path.join(folder, f"asset{i:05}.bin"), "wb") as out:
        out.write(rng.randbytes(size // 2) + bytes(size - size // 2))
PY
    touch "$data.done"
fi
# Mixed data, the shape of a game install: program code, text, already-compressed blobs and
# many small files.
if [ -z "$files" ] && [ ! -f "$data.done" ]; then
    rm -rf "$data"
    mkdir -p "$data/bin" "$data/text" "$data/blobs" "$data/small"
    budget=$((size_mb * 1024 * 1024))
    set +o pipefail  # the generators below stop reading their sources early on purpose
    code_budget=$((budget * 40 / 100))
    used=0
    while read -r f; do
        [ "$used" -ge "$code_budget" ] && break
        cp "$f" "$data/bin/" && used=$((used + $(stat -c %s "$f")))
    done < <(find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 1 -type f -size +64k | sort)
    for i in $(seq 0 $((budget * 30 / 100 / (8 * 1024 * 1024)))); do
        { find /usr/share/doc /usr/include -type f -print0 | sort -z | xargs -0 cat 2>/dev/null
          seq $((i * 100000)) $((i * 100000 + 400000)); } | head -c $((8 * 1024 * 1024)) \
            > "$data/text/part$i.txt"
    done
    head -c $((budget * 20 / 100)) /dev/urandom | split -b 7m - "$data/blobs/blob"
    for n in $(seq 1 2000); do
        head -c $(((n * 7919) % 20000 + 1)) /dev/urandom | base64 > "$data/small/f$n.cfg"
    done
    set -o pipefail
    touch "$data.done"
fi
archive="$data.7z"
if [ ! -f "$archive" ]; then
    (cd "$data" && 7zz a "$archive" . -m0=LZMA2 -bso0 -bsp0)
fi
data_mb=$(du -sm "$data" | cut -f1)
archive_mb=$(du -sm "$archive" | cut -f1)
# 7-Zip writes a power-of-two dictionary as its base-2 logarithm ("LZMA2:25").
listing=$(7zz l -slt "$archive")
dict=$(sed -n 's/^Method = .*LZMA2:\([0-9]*[kmg]*\).*/\1/p' <<< "$listing" | sed -n 1p)
case "$dict" in
    *[kmg]) ;;
    "") dict="?" ;;
    *) dict="$(((1 << dict) / 1024 / 1024))m" ;;
esac
cat "$archive" > /dev/null

# Interleaved rounds, so that a busy machine weighs on all three commands alike: per command the
# median wall time (s) and the highest peak resident memory (KiB), as GNU time measures them, and
# the median of the rounds' ratios against 7zz x -mmt1.
run_one() {  # run_one <label> <command...>: appends "seconds KiB" to $work/<label>
    local label=$1
    shift
    rm -rf "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
    cat "$work/time" >> "$work/$label"
}
median() {  # of the numbers on standard input, one a line
    sort -g | awk '{ v[NR] = $1 }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
rm -f "$work/ours" "$work/single" "$work/multi"
for _ in $(seq "$runs"); do
    run_one ours "$driver" "$archive" "$work/out"
    run_one single 7zz x -mmt1 -y -bso0 -bsp0 "-o$work/out" "$archive"
    run_one multi 7zz x -y -bso0 -bsp0 "-o$work/out" "$archive"
done
rm -rf "$work/out"
ours=$(cut -d' ' -f1 "$work/ours" | median)
single=$(cut -d' ' -f1 "$work/single" | median)
multi=$(cut -d' ' -f1 "$work/multi" | median)
ours_kib=$(cut -d' ' -f2 "$work/ours" | sort -n | tail -1)
single_kib=$(cut -d' ' -f2 "$work/single" | sort -n | tail -1)
ratio_single=$(paste -d' ' "$work/ours" "$work/single" | awk '{ print $1 / $3 }' | median)
ratio_multi=$(paste -d' ' "$work/ours" "$work/multi" | awk '{ print $1 / $3 }' | median)
entries=$(grep -c '^Path = ' <<< "$listing")

echo "data: ${data_mb} MB, $((entries - 1)) entries, in ${archive_mb} MB of LZMA2 (dictionary ${dict}), median of ${runs} rounds"
echo "unpack_archive: ${ours} s; 7zz x -mmt1: ${single} s; 7zz x: ${multi} s (load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf "ratio unpack_archive / 7zz x -mmt1: %.3f\n" "$ratio_single"
printf "ratio unpack_archive / 7zz x: %.3f\n" "$ratio_multi"
echo "peak memory: unpack_archive $((ours_kib / 1024)) MiB, 7zz x -mmt1 $((single_kib / 1024)) MiB" \
    "(unpack_archive: dictionary ${dict} + 64 MiB allowed)"
