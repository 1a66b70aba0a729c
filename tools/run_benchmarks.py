#!/usr/bin/env python3
"""Runs the benchmarks of ondrel_bench the way `./ondrel.sh bench` and the test suite's
"benchmarks" entry do.

    tools/run_benchmarks.py ONDREL_BENCH [FILTER] [benchmark options]

FILTER: a first argument that does not begin with "--" (so "-Kernel", Google Benchmark's
negative filter, is one), or --benchmark_filter=...; every other argument goes to each run.
Every benchmark the filter selects runs once. The kernel benchmarks (BM_Kernel...) share one
booted kernel whose thread list only grows, so each runs in a process of its own; the two that
start the OpenGL renderer share a process of their own; all others run together in one. At the end comes the table of paired comparisons
(tools/bench_ratios.py), on stdout, or on stderr when --benchmark_format asks for another
format than the console's so that stdout holds only Google Benchmark's own output.

CSV is refused (--benchmark_format=csv or --benchmark_out_format=csv; status 2, nothing runs):
Google Benchmark's CSV writer takes its columns from the first benchmark's counters and stops
the process at a later benchmark that has a counter of its own, and the benchmarks here report
different counters.

The exit status is 0 when every process ended with status 0 and every selected benchmark
reported a result without an error; otherwise 1, after a line on stderr naming what stopped (a
crash, a fatal error, a non-zero status, a benchmark that never reported) and one listing the
benchmarks that stopped themselves with an error (Google Benchmark's SkipWithError: their own
check found the run wrong, so their figures measure nothing)."""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_ratios  # noqa: E402


# Benchmarks that change the process for good run apart from the others: the kernel benchmarks
# (one booted kernel whose thread list only grows) each in a process of its own, and those that
# start the OpenGL renderer (once started it stays, and the software GE benchmarks refuse to run
# beside it) together in one.
ALONE = re.compile(r"BM_Kernel")
APART = re.compile(r"BM_Gpu(StateHeavyFrame|TextureHashPerFrame)(/|$)")


def split_arguments(args):
    flt, opts = "", []
    if args and not args[0].startswith("--"):
        flt, args = args[0], args[1:]
    for a in args:
        if a.startswith("--benchmark_filter="):
            flt = a[len("--benchmark_filter="):]
        else:
            opts.append(a)
    return flt, opts


def option(opts, name):
    """The value of the last --name=VALUE in opts, or None."""
    value = None
    for a in opts:
        if a.startswith("--%s=" % name):
            value = a.split("=", 1)[1]
    return value


def exact(names):
    """A filter that matches exactly these names."""
    return "^(" + "|".join(re.escape(n) for n in names) + ")$"


def ended(status):
    if status < 0:
        try:
            return "was killed by signal %s" % signal.Signals(-status).name
        except ValueError:
            return "was killed by signal %d" % -status
    return "ended with status %d" % status


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    program = argv[1]
    flt, opts = split_arguments(argv[2:])
    if "csv" in (option(opts, "benchmark_format"), option(opts, "benchmark_out_format")):
        sys.stderr.write("CSV output is not offered: Google Benchmark's CSV writer takes its columns from the first "
                         "benchmark and stops the run at a later one with counters of its own; use "
                         "--benchmark_format=json (tools/bench_ratios.py reads it) or the console's output.\n")
        return 2
    listing = subprocess.run([program, "--benchmark_list_tests", "--benchmark_filter=" + (flt or ".")],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    names = [n for n in listing.stdout.splitlines() if n]
    if listing.returncode != 0:
        sys.stderr.write("%s --benchmark_list_tests %s\n" % (program, ended(listing.returncode)))
        return 1
    if not names:
        sys.stderr.write("No benchmark matches the filter '%s'.\n" % flt)
        return 1
    # A pair of the table needs its baseline in the same run: say so when the filter left it out.
    unpaired = sorted({theirs for _, ours, theirs in bench_ratios.TIME_PAIRS if ours in names and theirs not in names})
    if unpaired:
        example = "" if flt.startswith("-") else " (e.g. '%s|%s')" % (flt or ".", "|".join(re.escape(n) for n in unpaired))
        sys.stderr.write("The paired comparisons of the benchmarks selected need their baselines in the same run, "
                         "which the filter leaves out: %s. Select them too%s.\n" % (", ".join(unpaired), example))
    alone = [n for n in names if ALONE.match(n)]
    apart = [n for n in names if APART.match(n) and n not in alone]
    rest = [n for n in names if n not in alone and n not in apart]
    groups = [g for g in (rest, apart) if g] + [[n] for n in alone]

    user_out = option(opts, "benchmark_out")
    user_out_json = option(opts, "benchmark_out_format") in (None, "json")
    fmt = option(opts, "benchmark_format")
    table_stream = sys.stdout if fmt in (None, "console") else sys.stderr
    failures, errors, documents = [], {}, []
    with tempfile.TemporaryDirectory(prefix="ondrel_bench_") as tmp:
        for i, group in enumerate(groups):
            out = user_out or os.path.join(tmp, "run%d.json" % i)
            extra = [] if user_out else ["--benchmark_out=" + out, "--benchmark_out_format=json"]
            sys.stdout.flush()
            status = subprocess.call([program, "--benchmark_filter=" + exact(group)] + extra + opts)
            reported = set()
            if os.path.exists(out) and (user_out_json or not user_out):
                with open(out) as f:
                    text = f.read()
                if not user_out:
                    os.remove(out)
                try:
                    doc = json.loads(text)
                except ValueError:  # the process stopped before the file was finished
                    doc = {}
                    reported.update(re.findall(r'"run_name": "((?:[^"\\]|\\.)*)"', text))
                documents.append(doc)
                for run in doc.get("benchmarks", []):
                    name = run.get("run_name", run["name"])
                    reported.add(name)
                    if run.get("error_occurred"):
                        errors[name] = run.get("error_message", "")
            missing = [n for n in group if n not in reported]
            what = group[0] if len(group) == 1 else "the run of %d benchmarks" % len(group)
            if status != 0:
                # Google Benchmark writes each result as it comes: the first without one stopped.
                where = " in %s" % missing[0] if len(group) > 1 and missing else ""
                failures.append("%s %s%s" % (what, ended(status), where))
            elif missing and (user_out_json or not user_out):
                failures.append("%s reported no result for %s" % (what, ", ".join(missing)))
    sys.stdout.flush()
    if documents:
        text = bench_ratios.table(documents)
        if text:
            table_stream.write("\n" + text)
    if errors:
        sys.stderr.write("Stopped with an error of their own: %s\n" %
                         "; ".join("%s (%s)" % (n, m) for n, m in errors.items()))
    for f in failures:
        sys.stderr.write("Benchmark run failed: %s\n" % f)
    return 1 if failures or errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
