#!/usr/bin/env bash
# Crypto benchmark: the C++ library (the native reference) beside the client's
# TypeScript module in Node and in Chromium, with the ratio of each to native.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${SIVRA_BUILD:-$ROOT/build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$BUILD/relay/sivra_crypto_bench" --seconds "${SIVRA_BENCH_SECONDS:-1}" >"$out/native.jsonl"
node "$ROOT/client/bench/run-crypto-bench.mjs" --seconds "${SIVRA_BENCH_SECONDS:-1}" >"$out/client.jsonl"
node "$ROOT/tools/crypto-bench-table.mjs" "$out/native.jsonl" "$out/client.jsonl"
