// Software rasteriser: flush time and fragment rate at 480 x 272 with 1, 2 and 8 threads,
// beside Mesa llvmpipe drawing the same jobs through plain OpenGL with LP_NUM_THREADS set to
// the same count. The software path is drawn directly (raster_draw_jobs), whatever renderer an
// earlier benchmark of this process started. llvmpipe runs in ondrel_raster_ref, a separate
// program started per thread count (llvmpipe reads the variable once per process), each run
// with a time limit. Per thread count: T<n>_ms (ours), T<n>_llvmpipe_ms (-1: not measured),
// T<n>_ratio (ours / llvmpipe) and T<n>_Mpix/s (fragments covered by the scene per second), all
// medians, and the least times of both (T<n>_least_ms, T<n>_llvmpipe_least_ms), which show
// what each does when a busy machine leaves it alone; T<n>_cpu_ms, the CPU time of the whole
// process (every thread) during the flush, beside the wall time T<n>_ms (a waiting thread
// watches for at most a short while before it sleeps, so CPU over wall time is about how many
// were drawing at once); T<n>_speedup, the
// one-thread median over this one; idle_workers_cpu_share, the CPU time the workers take
// between flushes over the time between flushes (the median over the gaps; near 0: idle workers
// sleep), and paused_workers_cpu_share, the same over a pause of 20 ms after the last flush;
// host_allocs, the host allocations per flush made while drawing (workers included; it must be
// 0). Then what eight threads that share nothing get from this machine (BM_RasterConcurrency),
// and the cost of many small flushes, in wall and process CPU time, with their host allocations
// per 60 flushes.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <thread>
#include <sstream>
#include <string>
#include <vector>
#include "bench/alloc_count.h"
#include "bench/bench_guest.h"
#include "bench/raster_scenes.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"

extern char** environ;

using namespace raster_test;

namespace {

RasterScene g_scenes[RASTER_SCENE_COUNT];

constexpr u32 THREAD_COUNTS[] = {1, 2, 8};
constexpr int THREAD_COUNT_N = 3;
constexpr int REFERENCE_ROUNDS = 3;
constexpr int REFERENCE_TIME_LIMIT_MS = 60000;
// llvmpipe ms per frame by scene and thread count, median and least (negative: not measured).
double g_llvmpipe[RASTER_SCENE_COUNT][THREAD_COUNT_N];
double g_llvmpipe_min[RASTER_SCENE_COUNT][THREAD_COUNT_N];

double median(std::vector<double> v) {
    if (v.empty()) return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ondrel_raster_ref beside this program's own binary.
std::string reference_program() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    std::string path(self);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + "ondrel_raster_ref";
}

struct ReferenceFigures {
    double median_ms = -1.0, min_ms = -1.0;
};

// Runs the reference program with LP_NUM_THREADS = threads; returns its ms per frame for each
// scene (-1 where it gave none). The program is killed when it overruns the time limit.
std::vector<ReferenceFigures> measure_llvmpipe(const std::string& program, u32 threads) {
    std::vector<ReferenceFigures> out(RASTER_SCENE_COUNT);
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "raster bench: %s not found, llvmpipe not measured\n", program.c_str());
        return out;
    }
    // The environment of this process with LP_NUM_THREADS replaced.
    const std::string lp = "LP_NUM_THREADS=" + std::to_string(threads);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(lp.c_str()));
    env.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return out;
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(REFERENCE_TIME_LIMIT_MS);
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, (int)left.count());
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;  // the deadline check above ends the wait
        char buf[512];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of output
        text.append(buf, (size_t)n);
    }
    close(fds[0]);
    if (timed_out) {
        std::fprintf(stderr, "raster bench: ondrel_raster_ref overran %d ms, stopped\n", REFERENCE_TIME_LIMIT_MS);
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return out;
    std::istringstream lines(text);
    std::string name;
    double median_ms = 0, min_ms = 0;
    while (lines >> name >> median_ms >> min_ms)
        for (int s = 0; s < RASTER_SCENE_COUNT; ++s)
            if (name == RASTER_SCENE_NAMES[s]) out[s] = {median_ms, min_ms};
    return out;
}

// llvmpipe's figures (measured once per process) and the raster workers; then the scenes in guest
// memory, made again on every run since the benchmark's guest scope clears them when it ends.
void set_up() {
    static bool measured = false;
    guest_mem_init();
    build_raster_scenes(g_scenes);
    if (measured) return;
    measured = true;
    // The thread counts take turns, round after round, so that a busy spell of the machine
    // falls on all of them alike; each figure is the median of the rounds.
    const std::string program = reference_program();
    std::vector<double> runs[RASTER_SCENE_COUNT][THREAD_COUNT_N];
    for (int s = 0; s < RASTER_SCENE_COUNT; ++s)
        for (int t = 0; t < THREAD_COUNT_N; ++t) g_llvmpipe_min[s][t] = -1.0;
    for (int round = 0; round < REFERENCE_ROUNDS; ++round)
        for (int t = 0; t < THREAD_COUNT_N; ++t) {
            const std::vector<ReferenceFigures> ms = measure_llvmpipe(program, THREAD_COUNTS[t]);
            for (int s = 0; s < RASTER_SCENE_COUNT; ++s) {
                if (ms[s].median_ms <= 0) continue;
                runs[s][t].push_back(ms[s].median_ms);
                double& least = g_llvmpipe_min[s][t];
                if (least < 0 || ms[s].min_ms < least) least = ms[s].min_ms;
            }
        }
    for (int s = 0; s < RASTER_SCENE_COUNT; ++s)
        for (int t = 0; t < THREAD_COUNT_N; ++t) g_llvmpipe[s][t] = median(runs[s][t]);
    raster_start_workers(7);
}

// One scene drawn with 1, 2 and 8 threads in turn, every iteration, so that the three see the
// same machine; per thread count the median flush time, llvmpipe's, their ratio and the
// fragment rate. The benchmark's own time is that of the three flushes together.
void BM_RasterFlush(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    set_up();
    const int scene = (int)state.range(0);
    const RasterScene& sc = g_scenes[scene];
    std::vector<double> ms[THREAD_COUNT_N], cpu[THREAD_COUNT_N];
    u64 allocs = 0;
    auto clock_ms = [](clockid_t id) {
        timespec c;
        clock_gettime(id, &c);
        return (double)c.tv_sec * 1e3 + (double)c.tv_nsec / 1e6;
    };
    auto cpu_ms = [&] { return clock_ms(CLOCK_PROCESS_CPUTIME_ID); };
    // Per gap between flushes (this thread clearing the buffers): the CPU time of every other
    // thread over the gap's length. The median is kept: over a gap this short the process clock
    // can be far off (it counts a thread that is still running only up to its last accounting),
    // and a sum over the gaps has come out below zero.
    std::vector<double> gap_share;
    for (auto _ : state)
        for (int t = 0; t < THREAD_COUNT_N; ++t) {
            state.PauseTiming();
            const double p0 = cpu_ms(), s0 = clock_ms(CLOCK_THREAD_CPUTIME_ID), w0 = clock_ms(CLOCK_MONOTONIC);
            clear_vram();
            for (u32 i = 0; i < 512 * 272; ++i) wr16(DEPTH + 2 * i, 0xFFFF);
            raster_set_thread_limit(THREAD_COUNTS[t]);
            const double others = (cpu_ms() - p0) - (clock_ms(CLOCK_THREAD_CPUTIME_ID) - s0);
            const double gap = clock_ms(CLOCK_MONOTONIC) - w0;
            if (gap > 0) gap_share.push_back(others / gap);
            state.ResumeTiming();
            const u64 allocs_before = bench::host_allocations();
            const double c0 = cpu_ms();
            const auto t0 = std::chrono::steady_clock::now();
            raster_draw_jobs(sc.jobs.data(), (u32)sc.jobs.size());
            const auto t1 = std::chrono::steady_clock::now();
            const double c1 = cpu_ms();
            allocs += bench::host_allocations() - allocs_before;
            ms[t].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            cpu[t].push_back(c1 - c0);
        }
    raster_set_thread_limit(0);
    state.counters["host_allocs"] = (double)allocs / (double)(state.iterations() * THREAD_COUNT_N);
    // Workers that sleep while idle use no processor between flushes: this share stays near 0.
    state.counters["idle_workers_cpu_share"] = gap_share.empty() ? 0.0 : median(gap_share);
    // The same over a pause of 20 ms without flushes, once the last flush has settled for 5 ms:
    // long enough that no thread's accounting can lag by a noticeable part of it.
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double p0 = cpu_ms(), s0 = clock_ms(CLOCK_THREAD_CPUTIME_ID), w0 = clock_ms(CLOCK_MONOTONIC);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double others = (cpu_ms() - p0) - (clock_ms(CLOCK_THREAD_CPUTIME_ID) - s0);
        state.counters["paused_workers_cpu_share"] = others / (clock_ms(CLOCK_MONOTONIC) - w0);
    }
    for (int t = 0; t < THREAD_COUNT_N; ++t) {
        std::string T = "T";  // appended, not added to a literal: GCC 12 warns falsely of an overlap there
        T += std::to_string(THREAD_COUNTS[t]);
        const double flush_ms = median(ms[t]), llvm = g_llvmpipe[scene][t];
        state.counters[T + "_ms"] = flush_ms;
        state.counters[T + "_least_ms"] = *std::min_element(ms[t].begin(), ms[t].end());
        state.counters[T + "_llvmpipe_ms"] = llvm;
        state.counters[T + "_llvmpipe_least_ms"] = g_llvmpipe_min[scene][t];
        state.counters[T + "_ratio"] = llvm > 0 ? flush_ms / llvm : -1.0;
        state.counters[T + "_Mpix/s"] = sc.fragments / 1e3 / flush_ms;
        state.counters[T + "_cpu_ms"] = median(cpu[t]);
        state.counters[T + "_speedup"] = flush_ms > 0 ? median(ms[0]) / flush_ms : -1.0;
    }
}

// 60 flushes of one sprite each, as a game's small flushes come (a texture read back after a
// render to texture, a sync): wall time and CPU time of the whole process (every thread) per
// 60 flushes. Argument large 0: 32 x 32 sprites (drawn on one thread); 1: 256 x 128 sprites
// (shared out to up to four threads).
void BM_RasterSmallFlushes(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    set_up();
    const u32 threads = (u32)state.range(0);
    const float w = state.range(1) ? 256.0f : 32.0f, h = state.range(1) ? 128.0f : 32.0f;
    raster_set_thread_limit(threads);
    const GeDrawState& st = g_scenes[SCENE_SPRITES].states[0];
    std::vector<RasterJob> jobs;
    for (int i = 0; i < 60; ++i) {
        const float x = (float)(i * 37 % 224), y = (float)(i * 53 % 144);
        jobs.push_back(rect(&st, vert(x, y, 0, 0xFFFFFFFF, 0, 0), vert(x + w, y + h, 0, 0xFFFFFFFF, 64, 64)));
    }
    double wall = 0, cpu = 0;
    const u64 allocs = bench::host_allocations();
    for (auto _ : state) {
        timespec c0, c1;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        const auto t0 = std::chrono::steady_clock::now();
        for (const RasterJob& job : jobs) raster_draw_jobs(&job, 1);
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        cpu += (double)(c1.tv_sec - c0.tv_sec) * 1e3 + (double)(c1.tv_nsec - c0.tv_nsec) / 1e6;
    }
    state.counters["host_allocs"] = (double)(bench::host_allocations() - allocs) / (double)state.iterations();
    raster_set_thread_limit(0);
    state.counters["wall_ms"] = wall / (double)state.iterations();
    state.counters["process_cpu_ms"] = cpu / (double)state.iterations();
}

// What this machine gives eight threads that share nothing: the scene drawn by one thread
// alone, then eight copies of it drawn at once by eight threads, each into buffers of its own
// (its own colour and depth buffers in main memory, its own jobs), every iteration. No thread
// waits on another while drawing, and no bins or chunks are involved, so whatever the eight
// lose against one alone is the machine's, not the flush's. The seven helpers sleep between
// rounds the way the flush's workers do, each on a semaphore of its own that the benchmark's
// thread posts in turn, and the benchmark's thread, once its own copy is drawn, sleeps on its
// semaphore until the last helper posts it. Each iteration draws the scene alone twice, on the
// benchmark's own thread and on one helper (the helpers take turns), so that the time alone is
// measured on the same processors as the time together. Counters (medians over the
// iterations): alone_cpu_ms and together_cpu_ms, one thread's CPU time for the scene alone
// (every thread) and when eight draw at once; own_alone_cpu_ms, the benchmark's own thread
// alone, which is where BM_RasterFlush measures its one-thread time (the processors of a
// virtual machine need not all run at one speed); concurrency_factor, together over alone;
// together_wall_ms, from the first post to the benchmark's thread running again;
// speedup_ceiling, eight times the alone time over the together time; wake_us, from a
// helper's post to the helper running, and last_wake_us, the latest of each round;
// end_wake_us, from the last helper's post to the benchmark's thread running again (in rounds
// where it had to sleep). A flush whose idle threads sleep pays a wake-up when it starts its
// workers and, unless the flushing thread draws the last rows itself, another when it ends.
// host_allocs: the host allocations of the rounds alone, per iteration (it must be 0).
void BM_RasterConcurrency(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    set_up();
    const RasterScene& sc = g_scenes[(int)state.range(0)];
    constexpr u32 THREADS = 8, COPY_BASE = 0x09000000u, COPY_STRIDE = 0x100000u;
    // Each copy's buffers: colour at the copy's base, depth 0x90000 above it (both stride 512).
    std::vector<GeDrawState> states(THREADS * 2);
    std::vector<std::vector<RasterJob>> jobs(THREADS);
    for (u32 k = 0; k < THREADS; ++k) {
        for (u32 i = 0; i < 2; ++i) {
            states[k * 2 + i] = sc.states[i];
            states[k * 2 + i].fb_address = COPY_BASE + k * COPY_STRIDE;
            states[k * 2 + i].depth_address = COPY_BASE + k * COPY_STRIDE + 0x90000u;
        }
        jobs[k] = sc.jobs;
        for (RasterJob& j : jobs[k])
            if (j.state) j.state = &states[k * 2 + (j.state == &sc.states[1] ? 1 : 0)];
    }
    auto reset = [&](u32 k) {
        std::memset(gptr(COPY_BASE + k * COPY_STRIDE), 0, 0x90000);
        for (u32 i = 0; i < 512 * 272; ++i) wr16(COPY_BASE + k * COPY_STRIDE + 0x90000u + 2 * i, 0xFFFF);
    };
    using Clock = std::chrono::steady_clock;
    auto us_since = [](Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); };
    auto thread_cpu_ms = [] {
        timespec c;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
        return (double)c.tv_sec * 1e3 + (double)c.tv_nsec / 1e6;
    };
    auto draw = [&](u32 k) {
        const double c0 = thread_cpu_ms();
        raster_band_threads(jobs[k].data(), (u32)jobs[k].size(), 0, 1);
        return thread_cpu_ms() - c0;
    };
    struct Helper {
        HostSem* sem = nullptr;
        Clock::time_point posted;
        double cpu_ms = 0, wake_us = 0;
    };
    std::vector<Helper> helpers(THREADS);
    HostSem* main_sem = host_sem_create();
    std::atomic<u32> left{0};
    std::atomic<bool> quit{false}, main_sleeping{false};
    Clock::time_point last_post;
    std::vector<std::thread> threads;
    for (u32 k = 1; k < THREADS; ++k) {
        helpers[k].sem = host_sem_create();
        threads.emplace_back([&, k] {
            Helper& me = helpers[k];
            for (;;) {
                host_sem_wait(me.sem);
                if (quit.load()) return;
                me.wake_us = us_since(me.posted);
                me.cpu_ms = draw(k);
                // The last helper to end wakes the benchmark's thread if it sleeps.
                if (left.fetch_sub(1) == 1 && main_sleeping.exchange(false)) {
                    last_post = Clock::now();
                    host_sem_post(main_sem);
                }
            }
        });
    }
    std::vector<double> alone, together, wall, wake, last_wake, end_wake;
    // Sleeps until the helpers posted in this round are done (unless they already are, and
    // none of them took the flag to post); true when it slept.
    auto wait_for_helpers = [&] {
        main_sleeping.store(true);
        if (left.load() != 0 || !main_sleeping.exchange(false)) {
            host_sem_wait(main_sem);
            return true;
        }
        return false;
    };
    // One round of all eight; returns the benchmark's thread's own CPU time for its copy.
    auto run_together = [&] {
        left.store(THREADS - 1);
        const Clock::time_point t0 = Clock::now();
        for (u32 k = 1; k < THREADS; ++k) {
            helpers[k].posted = Clock::now();
            host_sem_post(helpers[k].sem);
        }
        const double own = draw(0);
        if (wait_for_helpers()) end_wake.push_back(us_since(last_post));
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        return own;
    };
    // The scene drawn alone by thread k (the benchmark's own thread for 0, else a helper while
    // the benchmark's thread sleeps).
    auto run_alone = [&](u32 k) {
        if (k == 0) return draw(0);
        left.store(1);
        helpers[k].posted = Clock::now();
        host_sem_post(helpers[k].sem);
        wait_for_helpers();
        return helpers[k].cpu_ms;
    };
    // One round before the measured ones starts every helper thread for good.
    for (u32 k = 0; k < THREADS; ++k) reset(k);
    run_together();
    wall.clear();
    end_wake.clear();
    u64 allocs = 0;
    u32 turn = 0;
    std::vector<double> alone_own;
    for (auto _ : state) {
        for (u32 k = 0; k < THREADS; ++k) reset(k);
        // Alone: the benchmark's own thread, then one helper (each in turn).
        const u32 k = 1 + turn++ % (THREADS - 1);
        const u64 a0 = bench::host_allocations();
        const double own_alone = run_alone(0), helper_alone = run_alone(k);
        allocs += bench::host_allocations() - a0;
        alone_own.push_back(own_alone);
        alone.push_back(own_alone);
        alone.push_back(helper_alone);
        reset(0);
        reset(k);
        together.push_back(run_together());
        double last = 0;
        for (u32 k = 1; k < THREADS; ++k) {
            together.push_back(helpers[k].cpu_ms);
            wake.push_back(helpers[k].wake_us);
            last = std::max(last, helpers[k].wake_us);
        }
        last_wake.push_back(last);
    }
    quit.store(true);
    for (u32 k = 1; k < THREADS; ++k) host_sem_post(helpers[k].sem);
    for (std::thread& t : threads) t.join();
    for (u32 k = 1; k < THREADS; ++k) host_sem_destroy(helpers[k].sem);
    host_sem_destroy(main_sem);
    const double a = median(alone), t = median(together);
    state.counters["alone_cpu_ms"] = a;
    state.counters["own_alone_cpu_ms"] = median(alone_own);
    state.counters["together_cpu_ms"] = t;
    state.counters["concurrency_factor"] = a > 0 ? t / a : -1.0;
    state.counters["together_wall_ms"] = median(wall);
    state.counters["speedup_ceiling"] = t > 0 ? THREADS * a / t : -1.0;
    state.counters["wake_us"] = median(wake);
    state.counters["last_wake_us"] = median(last_wake);
    state.counters["end_wake_us"] = end_wake.empty() ? 0.0 : median(end_wake);
    state.counters["host_allocs"] = (double)allocs / (double)state.iterations();
}

void register_all() {
    for (int s = 0; s < RASTER_SCENE_COUNT; ++s)
        benchmark::RegisterBenchmark((std::string("BM_RasterFlush/") + RASTER_SCENE_NAMES[s]).c_str(), BM_RasterFlush)
            ->Arg(s)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    for (int s : {SCENE_SPRITES, SCENE_TYPICAL})
        benchmark::RegisterBenchmark((std::string("BM_RasterConcurrency/") + RASTER_SCENE_NAMES[s]).c_str(),
                                     BM_RasterConcurrency)
            ->Arg(s)
            ->Unit(benchmark::kMillisecond);
}

const bool registered = (register_all(), true);

BENCHMARK(BM_RasterSmallFlushes)
    ->ArgsProduct({{1, 2, 8}, {0, 1}})
    ->ArgNames({"T", "large"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
