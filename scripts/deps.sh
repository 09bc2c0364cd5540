#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian 12 machine.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev
  nlohmann-json3-dev libbrotli-dev liblzma-dev libnotify-dev libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 xcompmgr webkit2gtk-driver
  python3 python3-pytest python3-selenium python3-gi gir1.2-glib-2.0
  7zip bsdiff imagemagick openssl ca-certificates python3-py7zr libarchive-tools
  fonts-noto-color-emoji
  curl time
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page build (Vite 7) needs Node.js 20.19 or later on the 20 line, or 22.12 or later; Debian 12's
# own nodejs package is 18. Checked here, as the build would otherwise fail deep inside Vite.
node_needed() {
  echo "The page build needs Node.js 20.19 or newer with npm (Vite 7 takes 20.x from 20.19 on, or 22.12 and later); $1." >&2
  echo "Debian 12's own nodejs (18) is too old; take a current LTS release from https://nodejs.org/en/download" >&2
  echo "or from NodeSource's Debian packages (https://github.com/nodesource/distributions)." >&2
  exit 1
}
command -v node >/dev/null || node_needed "node was not found"
node_version=$(node --version 2>/dev/null || true)
if [[ $node_version =~ ^v([0-9]+)\.([0-9]+)\. ]]; then
  major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  if ! ((major == 20 && minor >= 19 || major == 22 && minor >= 12 || major > 22)); then
    node_needed "this node is $node_version"
  fi
else
  node_needed "node --version gave \"$node_version\""
fi
command -v npm >/dev/null || node_needed "npm was not found"
