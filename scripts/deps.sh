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
command -v node >/dev/null || { echo "Node.js 20 or newer is required (node not found)" >&2; exit 1; }
