#!/usr/bin/env bash
# Host benchmark: time from exec to the first paint of the index document and resident
# memory of the host with its web-view processes, beside a minimal WebKitGTK window that
# loads the same client build from files (the engine's own floor).
#
#   host/bench/run.sh [BUILD_DIR]      (default: build/ at the repository root)
#
# SIVRA_BENCH_RUNS sets the number of starts of each program (default 5). Without a
# display it runs itself under xvfb-run and a private D-Bus session.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${1:-$ROOT/build}
if [ -x "$BUILD/host/sivra" ]; then HOST_BUILD=$BUILD/host; else HOST_BUILD=$BUILD; fi
DIST=${SIVRA_CLIENT_DIST:-$ROOT/client/dist}

for binary in sivra sivra_host_bench_floor; do
  if [ ! -x "$HOST_BUILD/$binary" ]; then
    echo "missing $HOST_BUILD/$binary; build the host first (./sivra build)" >&2
    exit 1
  fi
done

run=(python3 "$HERE/bench.py" --host "$HOST_BUILD/sivra" --floor "$HOST_BUILD/sivra_host_bench_floor"
     --index "$DIST/index.html" --probe "$HERE/probe.js" --runs "${SIVRA_BENCH_RUNS:-5}")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a dbus-run-session -- "${run[@]}"
elif [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "${run[@]}"
else
  exec "${run[@]}"
fi
