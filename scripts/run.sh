#!/usr/bin/env bash
# The main job: sets up, builds, installs ~/.vst3/Quillo.vst3 and plays a short phrase through it
# in the test host (a console VST 3 host), writing a WAV file whose path it prints.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
cmake --build --preset release --target install_vst3

BUNDLE="${QUILLO_VST3_DIR:-$HOME/.vst3}/Quillo.vst3"
OUT="$ROOT/out/quillo-demo.wav"
mkdir -p "$ROOT/out"
build/release/tests/host/quillo_host render "$BUNDLE" scripts/demo-phrase.txt "$OUT"
echo "run: played scripts/demo-phrase.txt through $BUNDLE"
echo "$OUT"

# The editor as a person first sees it (a fresh instance, a few notes held), at 100 % and 200 %.
SHOT=build/release/tests/editor/shot/quillo_editor_shot
"$SHOT" "$ROOT/out/quillo-editor.png" 100
"$SHOT" "$ROOT/out/quillo-editor-200.png" 200
