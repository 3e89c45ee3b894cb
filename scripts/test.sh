#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build, then the sanitizer build, then the tests
# of threads running together under ThreadSanitizer (label concurrency; only the programs holding
# them are built there).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash scripts/setup.sh

JOBS="$(nproc)"
status=0
for preset in release debug; do
    echo "=== $preset build ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$JOBS"
    echo "=== $preset tests ==="
    ctest --preset "$preset" -j "$JOBS" || status=1
done

echo "=== tsan build ==="
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$JOBS" --target engine_tests plug_tests host_tests
echo "=== tsan tests (concurrency) ==="
# A race report fails the test even where the program would carry on.
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --preset tsan -j "$JOBS" -L concurrency || status=1
exit $status
