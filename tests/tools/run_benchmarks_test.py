#!/usr/bin/env python3
"""tools/run_benchmarks.py's refusals, on a stand-in benchmark program that lists no benchmark
and writes down every call: CSV output is refused before anything runs, and a filter that
matches nothing ends with status 1 and a sentence saying so. On stand-ins that report results: a
benchmark that stops itself with an error fails the run, and a filter that leaves out a pair's
baseline says which."""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
RUNNER = os.path.join(ROOT, 'tools', 'run_benchmarks.py')
CSV_REFUSED = "CSV output is not offered: "


PAIRED = '''#!/usr/bin/env python3
import json, sys
names = ["BM_InterpCrc32", "BM_InterpMat8", "BM_HostMat8"]
if "--benchmark_list_tests" in sys.argv:
    print("\\n".join(names))
    sys.exit(0)
out = [a.split("=", 1)[1] for a in sys.argv if a.startswith("--benchmark_out=")][0]
runs = [{"name": n, "run_name": n, "run_type": "iteration", "real_time": 1.0, "cpu_time": 1.0, "time_unit": "ns"}
        for n in names]
json.dump({"benchmarks": runs}, open(out, "w"))
'''


# Two benchmarks that report, the second with an error of its own (Google Benchmark's
# SkipWithError), and the process ending with status 0 as Google Benchmark's does.
ERRED = '''#!/usr/bin/env python3
import json, re, sys
flt = [a.split("=", 1)[1] for a in sys.argv if a.startswith("--benchmark_filter=")][0]
names = [n for n in ["BM_Fine", "BM_Erred"] if re.search(flt, n)]
if "--benchmark_list_tests" in sys.argv:
    print("\\n".join(names))
    sys.exit(0)
out = [a.split("=", 1)[1] for a in sys.argv if a.startswith("--benchmark_out=")][0]
runs = {"BM_Fine": {"name": "BM_Fine", "run_name": "BM_Fine", "run_type": "iteration", "real_time": 1.0,
                    "cpu_time": 1.0, "time_unit": "ns"},
        "BM_Erred": {"name": "BM_Erred", "run_name": "BM_Erred", "run_type": "iteration", "error_occurred": True,
                     "error_message": "the check failed"}}
json.dump({"benchmarks": [runs[n] for n in names]}, open(out, "w"))
'''


def error_fails():
    """A benchmark that ends with an error of its own fails the run (status 1) and is named with
    its message; the same program without it (filtered to the benchmark that passes) succeeds."""
    failures = []
    with tempfile.TemporaryDirectory(prefix='run_benchmarks_test_') as tmp:
        program = os.path.join(tmp, 'bench')
        with open(program, 'w') as f:
            f.write(ERRED)
        os.chmod(program, 0o755)
        for flt, status in (('.', 1), ('^BM_Fine$', 0)):
            r = subprocess.run([sys.executable, RUNNER, program, flt], capture_output=True, text=True, timeout=60,
                               cwd=tmp)
            if r.returncode != status:
                failures.append(f'filter {flt}: status {r.returncode}, not {status}; stderr {r.stderr!r}')
            named = "Stopped with an error of their own: BM_Erred (the check failed)" in r.stderr
            if named != (status == 1):
                failures.append(f'filter {flt}: stderr {r.stderr!r}')
    return failures


def baseline_hint():
    """A filter that selects a paired benchmark without its baseline says which baseline to add;
    one that selects both does not."""
    failures = []
    with tempfile.TemporaryDirectory(prefix='run_benchmarks_test_') as tmp:
        program = os.path.join(tmp, 'bench')
        with open(program, 'w') as f:
            f.write(PAIRED)
        os.chmod(program, 0o755)
        r = subprocess.run([sys.executable, RUNNER, program, 'Interp|HostMat8'], capture_output=True, text=True,
                           timeout=60, cwd=tmp)
        hint = "need their baselines in the same run, which the filter leaves out: BM_HostCrc32."
        if r.returncode != 0 or hint not in r.stderr or 'BM_HostMat8' in r.stderr:
            failures.append(f'a filter without BM_HostCrc32: status {r.returncode}, stderr {r.stderr!r}')
        if 'interpreted image code / host build, 8x8 float matrix product' not in r.stdout:
            failures.append(f'the selected pair is missing from the table: {r.stdout!r}')
    return failures


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix='run_benchmarks_test_') as tmp:
        calls = os.path.join(tmp, 'calls')
        program = os.path.join(tmp, 'bench')
        with open(program, 'w') as f:
            f.write('#!/bin/sh\necho "$*" >> %s\n' % calls)
        os.chmod(program, 0o755)
        cases = [
            (['--benchmark_format=csv'], 2, CSV_REFUSED, False),
            (['Vfpu', '--benchmark_out=x.csv', '--benchmark_out_format=csv'], 2, CSV_REFUSED, False),
            (['NoSuchBenchmark'], 1, "No benchmark matches the filter 'NoSuchBenchmark'.\n", True),
        ]
        for args, status, err_start, runs in cases:
            if os.path.exists(calls):
                os.remove(calls)
            r = subprocess.run([sys.executable, RUNNER, program, *args], capture_output=True, text=True, timeout=60,
                               cwd=tmp)
            what = ' '.join(args)
            if r.returncode != status:
                failures.append(f'{what}: status {r.returncode}, not {status}')
            if not r.stderr.startswith(err_start):
                failures.append(f'{what}: stderr {r.stderr!r} does not start with {err_start!r}')
            if os.path.exists(calls) != runs:
                failures.append(f'{what}: the program was {"not " if runs else ""}started')
    failures += baseline_hint()
    failures += error_fails()
    for f in failures:
        print(f)
    if not failures:
        print(f'run_benchmarks.py: all {len(cases)} refusals as expected')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
