#!/usr/bin/env python3
"""Where a build's time goes, read from ninja's own log.

    tools/build_cost.py [build-dir] [--top N]

Ninja appends one line per finished job to <build-dir>/.ninja_log (start and end in
milliseconds since that ninja run began). Each output's most recent job is counted, so after a
cold build the figures are that build's; after a warm one, the files rebuilt last keep their new
time and the others the time of their last compile. A compile job runs on one core, so its
duration is the CPU time it took (more if the machine was busy with other work).

Test files compiled in batches (ONDREL_TEST_UNITY) are one job per batch: the batch is listed
with the number of test files it holds, and the per-file mean of its target counts each file.
"""
import argparse
import collections
import os
import re
import sys


def current_outputs(build_dir):
    """The outputs build.ninja still names (None when it cannot be read): jobs of outputs that a
    change of the configuration dropped (e.g. test files compiled one by one before batches)
    are left out."""
    try:
        with open(os.path.join(build_dir, "build.ninja"), encoding="utf-8", errors="replace") as f:
            outputs = set()
            for line in f:
                if line.startswith("build "):
                    head = line[6:].split(":", 1)[0]
                    outputs.update(o for o in head.replace("|", " ").split() if o)
            return outputs
    except OSError:
        return None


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
BATCH_RE = re.compile(r"CMakeFiles/[^/]+\.dir/(gen/unity/.+\.cpp)\.o$")
INCLUDE_RE = re.compile(r'^#include "([^"]+)"', re.M)


def batch_files(build_dir, output):
    """The test files a batch object was compiled from, or None for any other output."""
    m = BATCH_RE.match(output)
    if not m:
        return None
    try:
        with open(os.path.join(build_dir, m.group(1)), encoding="utf-8") as f:
            return INCLUDE_RE.findall(f.read())
    except OSError:
        return []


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
    known = current_outputs(args.build_dir)
    if known is not None:
        jobs = {o: t for o, t in jobs.items() if o in known}
    by_target = collections.defaultdict(lambda: [0.0, 0, 0])
    batches = {}
    for output, secs in jobs.items():
        target, _ = classify(output)
        files = batch_files(args.build_dir, output)
        if files is not None:
            batches[output] = files
        by_target[target][0] += secs
        by_target[target][1] += 1
        by_target[target][2] += len(files) if files else 1
    total = sum(v[0] for v in by_target.values())
    print(f"{len(jobs)} jobs, {total:.0f} job-seconds in all "
          f"({total / 2 / 60:.1f} min on 2 cores if nothing waits)\n")
    print(f"{'target':32} {'jobs':>6} {'files':>6} {'seconds':>9} {'per file':>9}")
    for target, (secs, n, files) in sorted(by_target.items(), key=lambda kv: -kv[1][0]):
        print(f"{target:32} {n:6d} {files:6d} {secs:9.0f} {secs / files:9.1f}")
    print(f"\nThe {args.top} costliest jobs:")
    for output, secs in sorted(jobs.items(), key=lambda kv: -kv[1])[: args.top]:
        note = ""
        if output in batches:
            names = batches[output]
            note = f"  ({len(names)} test files: {', '.join(os.path.basename(n) for n in names)})"
        print(f"{secs:8.1f}  {output}{note}")

if __name__ == "__main__":
    main()
