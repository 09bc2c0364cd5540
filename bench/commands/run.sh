#!/usr/bin/env bash
# Digest against md5sum and download against curl -o, on the same data in one run. Prints the time
# ratio ours / reference (best of QV_BENCH_ROUNDS each, lower is better) and our peak memory.
# Then the cost per call of digests of many small files (QV_BENCH_FILES, default 10,000): the
# command alone, the page's call with its path checks, and md5sum over the same files.
# Targets: digest <= 1.1 x md5sum; download <= 1.2 x curl -o with peak memory <= 64 MiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QV_BENCH_BUILD:-$root/build-bench}
mib=${QV_BENCH_MIB:-1024}
rounds=${QV_BENCH_ROUNDS:-3}
files=${QV_BENCH_FILES:-10000}
tls=$root/tests/fixtures/tls

cmake -S "$root" -B "$build" -G Ninja -DQV_BENCH=ON -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target qv_bench_commands >/dev/null
driver=$build/bench/commands/qv_bench_commands

work=$(mktemp -d)
server=
cleanup() {
    exec 3>&- 2>/dev/null || true
    [[ -n $server ]] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Prints "seconds peak_kib" of one run of the command.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    cat "$work/time"
}

# Runs ours and the reference alternately; prints "best_ours best_reference peak_ours_kib".
compare() {
    local ours=$1 reference=$2 best_ours=1e9 best_ref=1e9 peak=0 t m
    for ((i = 0; i < rounds; i++)); do
        read -r t m < <(eval "$ours")
        best_ours=$(awk -v a="$best_ours" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
        ((m > peak)) && peak=$m
        read -r t m < <(eval "$reference")
        best_ref=$(awk -v a="$best_ref" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
    done
    echo "$best_ours $best_ref $peak"
}

report() {
    local name=$1 ours=$2 reference=$3 peak=$4 against=$5
    awk -v n="$name" -v o="$ours" -v r="$reference" -v p="$peak" -v a="$against" 'BEGIN {
        printf "%-9s ours %.2f s, %s %.2f s, ratio %.3f, our peak memory %.1f MiB\n",
               n, o, a, r, (r > 0 ? o / r : 0), p / 1024 }'
}

echo "data: $mib MiB, best of $rounds"

head -c "$((mib << 20))" /dev/urandom >"$work/data"
cat "$work/data" >/dev/null  # both read from the page cache
read -r ours reference peak < <(compare \
    "measure '$driver' md5 '$work/data'" \
    "measure md5sum '$work/data'")
report digest "$ours" "$reference" "$peak" md5sum
[[ $("$driver" md5 "$work/data" | cut -d' ' -f1) == $(md5sum "$work/data" | cut -d' ' -f1) ]] ||
    echo "digest MISMATCH"
rm -f "$work/data"

# Small files in a few dozen folders, as a game holds them.
for ((i = 0; i < files; i++)); do
    folder=$work/game/pack$((i % 8))/group$((i % 6))
    [[ -d $folder ]] || mkdir -p "$folder"
    head -c $((1024 + i * 7919 % 4096)) /dev/urandom >"$folder/asset$i.bin"
done
find "$work/game" -type f >"$work/list"
best_calls=
for ((i = 0; i < rounds; i++)); do
    line=$("$driver" md5-calls "$work/game")
    start=$(date +%s%N)
    xargs -a "$work/list" -d '\n' md5sum >/dev/null
    reference=$(awk -v ns="$(($(date +%s%N) - start))" -v n="$files" 'BEGIN { print ns / 1000 / n }')
    called=$(sed -n 's/.*called_us=\([0-9.]*\).*/\1/p' <<<"$line")
    if [[ -z $best_calls ]] || awk -v a="$called" -v b="${best_calls%% *}" 'BEGIN { exit !(a < b) }'; then
        best_calls="$called $(sed -n 's/.*direct_us=\([0-9.]*\).*/\1/p' <<<"$line") $reference"
    fi
done
read -r called direct reference <<<"$best_calls"
awk -v c="$called" -v d="$direct" -v r="$reference" -v n="$files" 'BEGIN {
    printf "digest per file (%d files): called %.1f us, command alone %.1f us, path checks %.1f us, md5sum %.1f us, ratio called / md5sum %.2f\n",
           n, c, d, c - d, r, c / r }'
rm -rf "$work/game" "$work/list"

mkfifo "$work/server-input"
/usr/bin/python3 "$root/tests/native/commands/http_test_server.py" "$tls" \
    <"$work/server-input" >"$work/ports" &
server=$!
exec 3>"$work/server-input"
for ((i = 0; i < 100; i++)); do
    [[ -s $work/ports ]] && break
    sleep 0.05
done
read -r port _ <"$work/ports"
url="https://127.0.0.1:$port/bytes/$((mib << 20))"
read -r ours reference peak < <(compare \
    "rm -f '$work/out'; measure '$driver' download '$url' '$work/out' '$tls/ca.pem'" \
    "rm -f '$work/out'; measure curl -sS --cacert '$tls/ca.pem' -o '$work/out' '$url'")
report download "$ours" "$reference" "$peak" "curl -o"
