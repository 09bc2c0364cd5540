#!/usr/bin/env bash
# Unpack speed and memory against 7-Zip on ~200 MB of mixed files in one LZMA2 archive.
# Prints the time ratios against `7zz x -mmt1` and `7zz x`, and the peak memory against the
# archive's dictionary size.
# Environment: QV_BENCH_BUILD (build folder, default build-bench), QV_BENCH_DIR (scratch folder,
# default a fresh one under /tmp), QV_BENCH_MB (data size, default 200), QV_BENCH_RUNS (best of N,
# default 3), QV_JOBS (build jobs, default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BENCH_BUILD:-$root/build-bench}
size_mb=${QV_BENCH_MB:-200}
runs=${QV_BENCH_RUNS:-3}
work=${QV_BENCH_DIR:-$(mktemp -d /tmp/qv-bench-unpack-XXXXXX)}
mkdir -p "$work"

cmake -S "$root" -B "$build" -G Ninja -DQV_BENCH=ON -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QV_JOBS:-2}" --target qv_bench_unpack >/dev/null
driver="$build/bench/unpack/qv_bench_unpack"

# Mixed data, the shape of a game install: program code, text, already-compressed blobs and
# many small files.
data="$work/data"
if [ ! -f "$work/data.done" ]; then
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
    touch "$work/data.done"
fi
archive="$work/data.7z"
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

best() {  # best wall time of $runs runs of the command, in seconds
    local best_time=""
    for _ in $(seq "$runs"); do
        rm -rf "$work/out"
        local start end
        start=$(date +%s.%N)
        "$@" > /dev/null
        end=$(date +%s.%N)
        best_time=$(echo "$start $end $best_time" | awk '{t=$2-$1; if ($3=="" || t<$3) print t; else print $3}')
    done
    echo "$best_time"
}

ours=$(best "$driver" "$archive" "$work/out")
peak_kib=$("$driver" "$archive" "$work/out.peak" | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p')
rm -rf "$work/out.peak"
single=$(best 7zz x -mmt1 -y -bso0 -bsp0 "-o$work/out" "$archive")
multi=$(best 7zz x -y -bso0 -bsp0 "-o$work/out" "$archive")
rm -rf "$work/out"

echo "data: ${data_mb} MB in ${archive_mb} MB of LZMA2 (dictionary ${dict}), best of ${runs}"
echo "unpack_archive: ${ours} s; 7zz x -mmt1: ${single} s; 7zz x: ${multi} s"
awk -v a="$ours" -v b="$single" 'BEGIN { printf "ratio unpack_archive / 7zz x -mmt1: %.3f\n", a / b }'
awk -v a="$ours" -v b="$multi" 'BEGIN { printf "ratio unpack_archive / 7zz x: %.3f\n", a / b }'
echo "peak memory of unpack_archive: $((peak_kib / 1024)) MiB (dictionary ${dict} + 64 MiB allowed)"
