#!/usr/bin/env bash
# A bounded fuzz run of the 7z reader, seeded with small archives made by 7zz.
# Usage: fuzz_run.sh FUZZER [SECONDS]
set -euo pipefail
fuzzer=$1
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/folder" "$work/src/empty folder" "$work/seeds" "$work/corpus"
printf 'hello fuzz\n%.0s' {1..20} > "$work/src/a.txt"
head -c 3000 "$(command -v 7zz)" > "$work/src/folder/code.bin"
: > "$work/src/empty"
i=0
# Mostly plain headers: a compressed header hides the parser behind a decoder and a checksum.
for switches in "-m0=LZMA" "-m0=LZMA2 -mhc=off" "-m0=Copy -mhc=off" "-mf=BCJ2 -mhc=off" \
    "-m0=Delta:2 -m1=LZMA -mhc=off" "-m0=BCJ -mhc=off" "-m0=ARM -m1=LZMA2 -ms=off -mhc=off" \
    "-m0=Copy -ms=off -mhc=off" "-m0=Deflate -mhc=off"; do
    # shellcheck disable=SC2086
    (cd "$work/src" && 7zz a "$work/seeds/seed$i.7z" . $switches -bso0 -bsp0)
    i=$((i + 1))
done
# Other writers' headers: libarchive's (LZMA, "./" names, an entry for ".") and py7zr's.
if command -v bsdtar >/dev/null; then
    bsdtar --format 7zip -cf "$work/seeds/bsdtar.7z" -C "$work/src" .
fi
/usr/bin/python3 -c 'import sys, py7zr
with py7zr.SevenZipFile(sys.argv[1], "w") as z: z.writeall(sys.argv[2], "src")' \
    "$work/seeds/py7zr.7z" "$work/src" 2>/dev/null || true
# Crash reproducers land in the working folder of the caller; the scratch files stay in $work.
TMPDIR="$work" "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work/corpus" "$work/seeds"
