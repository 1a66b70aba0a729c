#!/usr/bin/env python3
"""Where a build's time goes, read from ninja's own log.

    tools/build_cost.py [build-dir] [--top N]

Ninja appends one line per finished job to <build-dir>/.ninja_log (start and end in
milliseconds since that ninja run began). Each output's most recent job is counted, so after a
cold build the figures are that build's; after a warm one, the files rebuilt last keep their new
time and the others the time of their last compile. A compile job runs on one core, so its
duration is the CPU time it took (more if the machine was busy with other work).
"""
import argparse
import collections
import os
import re
import sys


def read_log(path):
    jobs = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        header = f.readline()
        if not header.startswith("# ninja log"):
            sys.exit(f"{path}: not a ninja log")
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 4:
                continue
            start, end, output = int(parts[0]), int(parts[1]), parts[3]
            jobs[output] = (end - start) / 1000.0  # the later line wins
    return jobs


TARGET_RE = re.compile(r"CMakeFiles/([^/]+)\.dir/(.*)")


def classify(output):
    m = TARGET_RE.match(output)
    if m:
        return m.group(1), m.group(2)
    return "(links and other steps)", output


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build_dir", nargs="?", default="build/test")
    ap.add_argument("--top", type=int, default=20)
    args = ap.parse_args()
    log = os.path.join(args.build_dir, ".ninja_log")
    if not os.path.exists(log):
        sys.exit(f"{log} does not exist: build first")
    jobs = read_log(log)
    by_target = collections.defaultdict(lambda: [0.0, 0])
    for output, secs in jobs.items():
        target, _ = classify(output)
        by_target[target][0] += secs
        by_target[target][1] += 1
    total = sum(v[0] for v in by_target.values())
    print(f"{len(jobs)} jobs, {total:.0f} job-seconds in all "
          f"({total / 2 / 60:.1f} min on 2 cores if nothing waits)\n")
    print(f"{'target':32} {'jobs':>6} {'seconds':>9} {'mean':>7}")
    for target, (secs, n) in sorted(by_target.items(), key=lambda kv: -kv[1][0]):
        print(f"{target:32} {n:6d} {secs:9.0f} {secs / n:7.1f}")
    print(f"\nThe {args.top} costliest jobs:")
    for output, secs in sorted(jobs.items(), key=lambda kv: -kv[1])[: args.top]:
        print(f"{secs:8.1f}  {output}")


if __name__ == "__main__":
    main()
