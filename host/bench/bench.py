"""Starts the host and the minimal window alternately and reports the medians of
exec-to-first-paint and of the memory of each process tree after start."""

import argparse
import os
import select
import signal
import statistics
import subprocess
import tempfile
import time


def process_tree(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    tree, stack = [], [root_pid]
    while stack:
        pid = stack.pop()
        tree.append(pid)
        stack.extend(children.get(pid, []))
    return tree


def memory_kib(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            continue
    return rss, pss


def read_line(process, deadline):
    buffer = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.1)
        if not ready:
            continue
        chunk = os.read(process.stdout.fileno(), 1)
        if not chunk:
            return None
        if chunk == b"\n":
            return buffer.decode(errors="replace")
        buffer += chunk
    return None


def wait_for(process, prefix, deadline):
    while True:
        line = read_line(process, deadline)
        if line is None:
            raise RuntimeError(f"no '{prefix}' line")
        if line.startswith(prefix):
            return line[len(prefix):].strip()


def one_run(kind, args, settle_seconds):
    with tempfile.TemporaryDirectory(prefix="sivra-bench-", ignore_cleanup_errors=True) as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
                   XDG_CACHE_HOME=f"{home}/cache", NO_AT_BRIDGE="1")
        with open(args.probe) as source:
            probe = " ".join(line.strip() for line in source if not line.lstrip().startswith("//"))
        if kind == "host":
            env["SIVRA_HOST_TEST"] = "1"
            command = [args.host]
        else:
            command = [args.floor, args.index, args.probe]
        started = time.time() * 1000
        process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            if kind == "host":
                wait_for(process, "test: loaded", deadline)
                process.stdin.write(f"eval {probe}\n".encode())
                process.stdin.flush()
                painted = wait_for(process, "test: result", deadline)
            else:
                painted = wait_for(process, "probe", deadline)
            if painted == "null":
                raise RuntimeError("the page reported no first contentful paint")
            paint_ms = float(painted) - started
            time.sleep(settle_seconds)
            rss, pss = memory_kib(process_tree(process.pid))
            return paint_ms, rss / 1024, pss / 1024
        finally:
            tree = process_tree(process.pid)
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            # Let the web-view processes notice and go before the next start.
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in tree[1:]):
                time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--index", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=1.0)
    args = parser.parse_args()

    results = {"host": [], "floor": []}
    one_run("floor", args, 0)   # warm the file cache for both
    for _ in range(args.runs):
        for kind in ("host", "floor"):
            results[kind].append(one_run(kind, args, args.settle))

    def median(kind, index):
        return statistics.median(run[index] for run in results[kind])

    print(f"host benchmark: {args.runs} starts each, medians; memory {args.settle:.0f} s after first paint")
    print(f"{'':28}{'sivra host':>14}{'minimal window':>16}{'ratio':>8}")
    for label, index, unit in (("exec to first paint", 0, "ms"), ("memory RSS (tree)", 1, "MiB"),
                               ("memory PSS (tree)", 2, "MiB")):
        host, floor = median("host", index), median("floor", index)
        print(f"{label:28}{host:>10.0f} {unit:<3}{floor:>12.0f} {unit:<3}{host / floor:>8.2f}")


if __name__ == "__main__":
    main()
