#!/usr/bin/env python3
"""The paired comparisons of a benchmark run as a short table: each of our figures as a ratio
against its host baseline measured in the same run.

    tools/bench_ratios.py RESULT.json [RESULT.json ...]

reads Google Benchmark's JSON output (--benchmark_out=FILE --benchmark_out_format=json, or
--benchmark_format=json on stdout) and prints the table (of medians where the benchmarks were
repeated); a pair whose benchmarks did not run (filtered out, skipped with an error) is left
out. tools/run_benchmarks.py prints it at the end of every run."""
import json
import sys

NS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def seconds(run):
    """The run's time per iteration in nanoseconds (CPU time unless it measured real time)."""
    key = "real_time" if run.get("run_name", run["name"]).endswith("/real_time") else "cpu_time"
    return run[key] * NS_PER_UNIT[run.get("time_unit", "ns")]


def shown_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def by_name(documents):
    """Each benchmark's result by its name: the median of its repetitions where the run repeated
    it (--benchmark_repetitions), else its last plain result; results with an error are left out."""
    runs, medians = {}, {}
    for doc in documents:
        for run in doc.get("benchmarks", []):
            if run.get("error_occurred"):
                continue
            name = run.get("run_name", run["name"])
            kind = run.get("run_type", "iteration")
            if kind == "iteration":
                runs[name] = run
            elif kind == "aggregate" and run.get("aggregate_name") == "median":
                medians[name] = run
    runs.update(medians)
    return runs


# The pairs of plain times: (row, our benchmark, the baseline it is divided by).
TIME_PAIRS = (
    ("call_addr, random spread / indirect call", "BM_CallAddr", "BM_IndirectCallRandom"),
    ("call_addr, game spread / indirect call", "BM_CallAddrGameSpread", "BM_IndirectCallRandom"),
    ("call_addr, game rows / indirect call", "BM_CallAddrGameRows", "BM_IndirectCallRandom"),
    ("call_addr, game rows / indirect call, same rows", "BM_CallAddrGameRows", "BM_IndirectCallGameRows"),
    ("call_addr, import stub / indirect call", "BM_CallAddrStub", "BM_IndirectCallRandom"),
    ("index load alone, random spread / indirect call", "BM_IndexLoadCall", "BM_IndirectCallRandom"),
    ("index load alone, game spread / indirect call", "BM_IndexLoadCallGameSpread", "BM_IndirectCallRandom"),
    ("index load alone, game rows / indirect call, same rows", "BM_IndexLoadCallGameRows",
     "BM_IndirectCallGameRows"),
    ("call_addr, random spread / index load alone", "BM_CallAddr", "BM_IndexLoadCall"),
    ("call_addr, game spread / index load alone", "BM_CallAddrGameSpread", "BM_IndexLoadCallGameSpread"),
    ("call_addr, game rows / index load alone", "BM_CallAddrGameRows", "BM_IndexLoadCallGameRows"),
    ("guest heap / malloc (mixed pairs)", "BM_HeapGuestMixedPairs", "BM_HeapHostMallocMixedPairs"),
    ("guest heap / malloc (fragmenting)", "BM_HeapGuestFragmenting", "BM_HeapHostMallocFragmenting"),
    ("interpreted image code / host build, CRC-32 of 64 KB", "BM_InterpCrc32", "BM_HostCrc32"),
    ("interpreted image code / host build, insertion sort of 2,048 words", "BM_InterpInsertionSort",
     "BM_HostInsertionSort"),
    ("interpreted image code / host build, 8x8 float matrix product x100", "BM_InterpMat8", "BM_HostMat8"),
    ("kernel switch, 2 threads / futex pair", "BM_KernelSemaPingPong/2/real_time", "BM_HostFutexPingPong/real_time"),
    ("kernel switch, 128 threads / futex pair", "BM_KernelSemaPingPong/128/real_time",
     "BM_HostFutexPingPong/real_time"),
)


def time_pair(runs, label, ours, theirs):
    a, b = runs.get(ours), runs.get(theirs)
    if not a or not b or seconds(b) <= 0:
        return None
    return (label, shown_time(seconds(a)), shown_time(seconds(b)), "%.2f" % (seconds(a) / seconds(b)))


def rows(runs):
    """The table's rows: what is compared, our figure, the baseline's, ours divided by it."""
    out = []
    for label, ours, theirs in TIME_PAIRS:
        row = time_pair(runs, label, ours, theirs)
        if row:
            out.append(row)
    for name in sorted(n for n in runs if n.startswith("BM_RasterFlush/")):
        run = runs[name]
        scene = name.split("/")[1]
        for t in (1, 2, 8):
            ms, ref = run.get("T%d_ms" % t), run.get("T%d_llvmpipe_ms" % t)
            if ms is None or not ref or ref <= 0:
                continue
            out.append(("rasteriser %s, %d thread%s / llvmpipe" % (scene, t, "" if t == 1 else "s"),
                        shown_time(ms * 1e6), shown_time(ref * 1e6), "%.2f" % (ms / ref)))
        one, eight = run.get("T1_ms"), run.get("T8_ms")
        if one and eight and one > 0:
            out.append(("rasteriser %s, 8 threads / 1 thread" % scene, shown_time(eight * 1e6), shown_time(one * 1e6),
                        "%.2f" % (eight / one)))
        cpu_one, cpu_eight = run.get("T1_cpu_ms"), run.get("T8_cpu_ms")
        if cpu_one and cpu_eight and cpu_one > 0:
            out.append(("rasteriser %s, CPU time 8 threads / 1 thread" % scene, shown_time(cpu_eight * 1e6),
                        shown_time(cpu_one * 1e6), "%.2f" % (cpu_eight / cpu_one)))
    for name in sorted(n for n in runs if n.startswith("BM_RasterConcurrency/")):
        run = runs[name]
        scene = name.split("/")[1]
        alone, own, together = run.get("alone_cpu_ms"), run.get("own_alone_cpu_ms"), run.get("together_cpu_ms")
        if not (alone and own and together and alone > 0 and own > 0):
            continue
        out.append(("machine, %s: CPU alone, every thread / the benchmark's own" % scene,
                    shown_time(alone * 1e6), shown_time(own * 1e6), "%.2f" % (alone / own)))
        out.append(("machine, %s: CPU of 1 of 8 together / alone" % scene,
                    shown_time(together * 1e6), shown_time(alone * 1e6), "%.2f" % (together / alone)))
        wake, end_wake = run.get("wake_us"), run.get("end_wake_us")
        if wake is not None and end_wake is not None and wake >= 0 and end_wake >= 0:
            # The most eight threads can give over the one-thread time of BM_RasterFlush, which
            # is drawn on the benchmark's own thread: its time alone over an eighth of the
            # together time plus the two wake-ups of a shared flush.
            bound = own / (together / 8 + (wake + end_wake) / 1e3)
            out.append(("machine, %s: 8-thread speed-up bound over the own thread" % scene,
                        "%.2fx" % bound, "5x", "%.2f" % (bound / 5)))
    movie = runs.get("BM_DecodeRatioOpenH264VsLibavcodec")
    if movie and movie.get("libavcodec_ms_per_picture"):
        ours, theirs = movie["openh264_ms_per_picture"], movie["libavcodec_ms_per_picture"]
        out.append(("movie picture, decode+convert / libavcodec", shown_time(ours * 1e6), shown_time(theirs * 1e6),
                    "%.2f" % (ours / theirs)))
    movie = runs.get("BM_DecodeOnlyOpenH264VsLibavcodec")
    if movie and movie.get("libavcodec_ms_per_picture"):
        ours, theirs = movie["openh264_ms_per_picture"], movie["libavcodec_ms_per_picture"]
        out.append(("movie picture, decode only: OpenH264 / libavcodec", shown_time(ours * 1e6), shown_time(theirs * 1e6),
                    "%.2f" % (ours / theirs)))
    row = time_pair(runs, "movie picture, conversion / libswscale", "BM_ConvertOurs", "BM_ConvertSwscale")
    if row:
        out.append(row)
    for grain in (256, 2048):
        sas = runs.get("SasCore/%d" % grain)
        if sas and "realtime_share" in sas:
            out.append(("SAS 32 voices, grain %d: share of one core" % grain, "%.2f %%" % (100 * sas["realtime_share"]),
                        "100 %", "%.4f" % sas["realtime_share"]))
    return out


def table(documents):
    """The table as text (empty when no pair ran)."""
    found = rows(by_name(documents))
    if not found:
        return ""
    head = ("Paired comparison (ours / baseline, same run)", "ours", "baseline", "ratio")
    widths = [max(len(r[i]) for r in found + [head]) for i in range(4)]
    line = lambda r: "  ".join([r[0].ljust(widths[0])] + [r[i].rjust(widths[i]) for i in (1, 2, 3)])
    return "\n".join([line(head), "-" * len(line(head))] + [line(r) for r in found]) + "\n"


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    docs = []
    for path in argv[1:]:
        with open(path) as f:
            docs.append(json.load(f))
    sys.stdout.write(table(docs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
