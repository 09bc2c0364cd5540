#!/usr/bin/env bash
# Checks the one format of the tree: clang-format for the native code, Prettier and ESLint for the
# pages of both programs. `scripts/check-format.sh --fix` rewrites what the formatters can.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bin=launcher/ui/node_modules/.bin
pages=(launcher/ui/src launcher/ui/vite.config.js launcher/ui/svelte.config.js updater/ui
       prettier.config.js eslint.config.js)
mapfile -t native < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp' ':!tests/fixtures/**')
if [ "${1:-}" = --fix ]; then
    clang-format -i "${native[@]}"
    "$bin/prettier" --write --log-level warn "${pages[@]}"
    "$bin/eslint" --fix launcher/ui updater/ui/script.js.in
    exit 0
fi
status=0
clang-format --dry-run --Werror "${native[@]}" || status=1
"$bin/prettier" --check --log-level warn "${pages[@]}" || status=1
"$bin/eslint" --max-warnings 0 launcher/ui updater/ui/script.js.in || status=1
exit "$status"
