#!/usr/bin/python3
"""Start of the launcher to its window shown, against a bare GTK + WebKitGTK window, and the bridge's
round trip (page -> native -> page). Run under an X server (scripts below use xvfb-run)."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver

build, rounds = sys.argv[1], int(os.environ.get("QV_BENCH_ROUNDS", "5"))
launcher = os.path.join(build, "launcher", "launcher")
bare = os.path.join(build, "bench", "shell", "qv_bench_bare_window")


def time_to_map(command, title, env):
    """Seconds from the start of `command` until a window titled `title` is viewable."""
    start = time.monotonic()
    log = tempfile.TemporaryFile()
    process = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        while time.monotonic() - start < 30:
            out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
            if "IsViewable" in out:
                return time.monotonic() - start
            time.sleep(0.01)
        log.seek(0)
        raise RuntimeError(f"{title} never showed:\n{log.read().decode(errors='replace')}")
    finally:
        process.terminate()
        process.wait()


with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
    install = os.path.join(home, "install")
    os.makedirs(install)
    shutil.copy(launcher, install)
    ours = [time_to_map([os.path.join(install, "launcher")], "Quorvane launcher", env) for _ in range(rounds)]
    reference = [time_to_map([bare], "Bare window", env) for _ in range(rounds)]
    print(f"start to window shown: launcher {statistics.median(ours)*1000:.0f} ms, "
          f"bare window {statistics.median(reference)*1000:.0f} ms, "
          f"ratio {statistics.median(ours)/statistics.median(reference):.2f} (target <= 1.5)")

    options = webdriver.WebKitGTKOptions()
    options.binary_location = os.path.join(install, "launcher")
    options.add_argument("--automation")
    options.set_capability("browserName", "Quorvane-Launcher")
    os.environ.update(env)
    driver = webdriver.WebKitGTK(options=options)
    try:
        # The page's clock is coarse, so calls are timed in sequential batches of 50.
        samples = driver.execute_script("""
            return (async () => {
              const perCall = [];
              for (let batch = 0; batch < 40; batch++) {
                const start = performance.now();
                for (let i = 0; i < 50; i++) await window.__QUORVANE__.invoke('plugin:app|version');
                perCall.push((performance.now() - start) / 50);
              }
              return perCall;
            })()""")
    finally:
        driver.quit()
    median = statistics.median(samples)
    print(f"bridge round trip: median {median:.3f} ms over 2000 calls in batches of 50 "
          f"(ratio to the 0.3 ms target {median/0.3:.2f})")
