# Sourced by the game benchmarks: sets `launcher` to QV_LAUNCHER, or builds a test build's launcher.
launcher=${QV_LAUNCHER:-}
if [[ -z $launcher ]]; then
    build=${QV_BENCH_BUILD:-$root/build-bench-game}
    cmake -S "$root" -B "$build" -G Ninja -DQV_TEST_BUILD=ON -DQV_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target launcher >/dev/null
    launcher=$build/launcher/launcher
fi
launcher=$(realpath "$launcher")
