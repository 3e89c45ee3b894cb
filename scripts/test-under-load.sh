#!/usr/bin/env bash
# Runs the test command (scripts/test.sh, or the command given) while busy loops keep twice as many
# threads as the machine has cores running, and reports how it went and how long it took. A test that
# passes quietly and fails here measures the machine rather than the program.
#   bash scripts/test-under-load.sh                                     # the whole suite
#   bash scripts/test-under-load.sh ctest --preset release -R HostEditor  # a part of it
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
if [ $# -eq 0 ]; then set -- bash scripts/test.sh; fi

LOOPS=$((2 * $(nproc)))
self=$$
loops=()
stopLoads() {
    [ ${#loops[@]} -gt 0 ] && kill "${loops[@]}" 2>/dev/null
    wait "${loops[@]}" 2>/dev/null
    loops=()
}
command=""
stopAll() {
    [ -n "$command" ] && kill -- -"$command" 2>/dev/null
    stopLoads
}
# Each loop also ends by itself once this script is gone, should it be killed without a word.
for ((i = 0; i < LOOPS; i++)); do
    (while kill -0 "$self" 2>/dev/null; do :; done) &
    loops+=($!)
done
trap stopAll EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

echo "=== under load: $LOOPS busy loops on $(nproc) cores: $* ==="
start=$(date +%s)
# In the background and in a process group of its own, so that a signal to this script ends it and
# everything it started at once, not when the tests end.
setsid "$@" &
command=$!
wait "$command"
status=$?
command=""
elapsed=$(($(date +%s) - start))
load=$(cut -d' ' -f1-3 /proc/loadavg)
stopLoads
if [ $status -eq 0 ]; then
    echo "=== under load: passed in ${elapsed} s (load average $load) ==="
else
    echo "=== under load: FAILED (exit $status) after ${elapsed} s (load average $load) ==="
fi
exit $status
