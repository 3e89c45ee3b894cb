#!/usr/bin/env bash
# Installs every system package the project needs. Safe to run again: skips what is installed.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ pkg-config git locales
    # embedded fonts: Courgette is published as WOFF only and converted at build time
    python3 python3-fonttools
    libgtest-dev libgmock-dev libbenchmark-dev
    # editor drawing, and its window (shared-memory images; XTest drives it in the tests)
    libcairo2-dev libfreetype-dev librsvg2-dev libx11-dev libxext-dev libxtst-dev
    # VST 3 SDK headers and the JUCE-based test host
    juce-modules-source juce-modules-source-data
    # window tests and screenshots
    xvfb xauth x11-apps imagemagick xdotool
)

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
# npm may come with Node.js from elsewhere: only its command matters.
if [ -f "$ROOT/package.json" ] && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "setup: system packages present"
fi

# A locale with a decimal comma, so tests can show that our texts ignore the host's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not build the de_DE.UTF-8 locale"
fi

# Fonts embedded into the editor come from pinned npm packages.
if [ -f "$ROOT/package.json" ] &&
    { [ ! -d "$ROOT/node_modules" ] || [ "$ROOT/package.json" -nt "$ROOT/node_modules" ]; }; then
    (cd "$ROOT" && npm install --no-audit --no-fund --ignore-scripts && touch node_modules)
fi
