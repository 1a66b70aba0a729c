#!/usr/bin/env bash
# Set-up, build and run for a fresh Debian machine.
#   ./ondrel.sh run [game-folder] [options]        install what is missing, release build, run
#   ./ondrel.sh image game-folder                  the same build; which image constants are found
#   ./ondrel.sh test [--clang] [ctest options]     install what is missing, sanitizer build (GCC) or
#                                                  clang build without sanitizers, all tests (the GCC
#                                                  form's whole run then checks the reads its tests
#                                                  recorded against the call graph of readers)
#   ./ondrel.sh bench [filter] [benchmark options] install what is missing, release build, benchmarks
#   ./ondrel.sh build [--clang]                    every target with GCC (or clang), warnings as errors
#   ./ondrel.sh -version                           the same as run -version
set -euo pipefail
# The clone's folder. The script stays in the caller's folder: a relative game folder is the
# caller's, and what the program writes into the current folder (F8's frame dumps) lands there.
ROOT=$(cd "$(dirname "$0")" && pwd)

# What building and running the program needs; the tests and the benchmarks add their own.
RUN_PACKAGES=(build-essential cmake ninja-build pkg-config python3 libsdl2-dev
              libavcodec-dev libavutil-dev libopenh264-dev libgl1-mesa-dri libegl-mesa0)
# The tests and the benchmarks build a test image of the PSP's machine code with both compilers:
# clang for mipsel with ld.lld (clang, lld), and Debian's GCC for mipsel (gcc-mipsel-linux-gnu).
MIPS_PACKAGES=(clang lld llvm gcc-mipsel-linux-gnu)
TEST_PACKAGES=(ccache googletest libgtest-dev libgmock-dev libbenchmark-dev libswscale-dev ffmpeg sox
               xvfb xauth xdotool x11-apps mesa-utils imagemagick "${MIPS_PACKAGES[@]}")
BENCH_PACKAGES=(libbenchmark-dev libswscale-dev "${MIPS_PACKAGES[@]}")

# Everything the set-up prints (the packages it installs, apt-get's own lines) goes to stderr, as
# does every configure and build line below: stdout carries only what the command itself answers
# (the program's output, the test results, the benchmark table).
install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}" >&2
        local SUDO=""
        [ "$(id -u)" -eq 0 ] || SUDO=sudo
        $SUDO apt-get update -qq >&2
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >&2
    fi
}

# The cores this process may use: nproc counts only those its CPU affinity allows, so
# `taskset -c 0,1 ./ondrel.sh test` builds and tests on two.
jobs() { nproc 2>/dev/null || echo 2; }

# Every form of the command line (README's "Set-up on a fresh Debian machine" lists the same).
usage() {
    cat <<'EOF'
usage: ./ondrel.sh COMMAND [ARGUMENTS]
  ./ondrel.sh run [GAME_FOLDER] [-dedicated | -server]   release build, then run the program
  ./ondrel.sh image GAME_FOLDER                          release build, then the image report
  ./ondrel.sh test [--clang] [ctest options]             sanitizer build (or clang's), then the tests
  ./ondrel.sh bench [FILTER] [benchmark options]         release benchmarks
  ./ondrel.sh build [--clang]                            every target, warnings as errors
Each command first installs the Debian packages it needs that are missing.
./ondrel.sh -version is taken as ./ondrel.sh run -version (the program's version).
EOF
}

# Every test of ondrel_tests once more, sharing processes, so that state a test leaves behind
# fails the tests after it: first the whole program in one process, in its own order with no
# filter (every test runs after all those before it), then GoogleTest shards, one per core (at
# least two), side by side, each running its share one test after another in one process.
# (ctest already runs ondrel_unit_tests in shards.) Both runs have the game heap's guard mode on
# (ONDREL_HEAP_GUARDS=1): a write outside a heap block fails the test that made it, and so does a
# call through one of our class tables past its row's end (the slot bound check).
# Run inside build/test under a virtual display.
# What a failed run of ondrel_tests prints: its failure lines (else its last 40 lines), then how
# it ended, and the test it was inside when it ended before that test's result line (a signal,
# a crash that printed nothing, or the code under test ending the process).
failed_run_report() {
    local log=$1 status=$2 inside how="status $2"
    grep -E '^\[  FAILED  \]|runtime error|ERROR: AddressSanitizer|heap guard: ' "$log" || tail -n 40 "$log"
    ((status > 128)) && how+=" (signal $(kill -l $((status - 128)) 2>/dev/null || echo $((status - 128))))"
    inside=$(awk '/^\[ RUN      \] /{t=$4} /^\[       OK \] |^\[  FAILED  \] /{t=""} END{print t}' "$log")
    if [ -n "$inside" ]; then
        echo "  it ended with $how inside $inside, before that test's result line"
    else
        echo "  it ended with $how"
    fi
}
whole_process_tests() {
    local logs
    logs=$(mktemp -d)
    local failed=0 start=$SECONDS
    local status=0
    ONDREL_HEAP_GUARDS=1 ./ondrel_tests >"$logs/whole.log" 2>&1 || status=$?
    if ((status)); then
        echo "ondrel_tests in one process (every test, in order) failed:"
        failed_run_report "$logs/whole.log" "$status"
        failed=1
    else
        echo "ondrel_tests in one process: all passed ($((SECONDS - start)) s)"
    fi
    start=$SECONDS
    local shards
    shards=$(jobs)
    ((shards >= 2)) || shards=2
    local pids=() i
    for ((i = 0; i < shards; i++)); do
        ONDREL_HEAP_GUARDS=1 GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
            ./ondrel_tests >"$logs/$i.log" 2>&1 &
        pids+=($!)
    done
    local shard_failed=0
    for ((i = 0; i < shards; i++)); do
        status=0
        wait "${pids[$i]}" || status=$?
        if ((status)); then
            echo "ondrel_tests shard $i of $shards (tests sharing one process) failed:"
            failed_run_report "$logs/$i.log" "$status"
            shard_failed=1
        fi
    done
    rm -rf "$logs"
    ((shard_failed)) || echo "ondrel_tests in $shards shards sharing processes: all passed ($((SECONDS - start)) s)"
    ((failed || shard_failed)) && return 1
    return 0
}

# Before a test build, whether ctest takes the options it is to be handed: ctest parses them only
# when it runs, after the build (about 30 minutes on two cores from a cold cache). A listing of
# a one-entry project takes the same options in a moment; a value it rejects ends that listing
# with an error, a pattern it cannot compile (-R, -E, -L, -LE) with "RegularExpression::compile".
# Options it does not know ctest ignores, here as there.
check_ctest_options() {
    (($#)) || return 0
    local probe out status=0
    probe=$(mktemp -d)
    echo 'add_test(probe true)' >"$probe/CTestTestfile.cmake"
    out=$(cd "$probe" && ctest -N "$@" 2>&1) || status=$?
    rm -rf "$probe"
    if ((status)) || grep -q 'RegularExpression::compile' <<<"$out"; then
        echo "ondrel.sh: ctest refuses these options ($*):" >&2
        grep -E 'Error|RegularExpression' <<<"$out" | sed 's/^/  /' >&2 || true
        echo "  nothing was built; for part of the tests, e.g.: ./ondrel.sh test -R 'StartupProcess|Console'" >&2
        exit 2
    fi
}

cmd=${1:-}
shift || true
# The program's version comes from the program, so `-version` builds and runs it as `run -version` does.
case "$cmd" in
-version | --version)
    set -- -version "$@"
    cmd=run
    ;;
esac
case "$cmd" in
run)
    install_missing "${RUN_PACKAGES[@]}"
    cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DONDREL_TESTS=OFF -DONDREL_BENCH=OFF >&2
    cmake --build "$ROOT/build/release" --target ondrel -j "$(jobs)" >&2
    exec "$ROOT/build/release/ondrel" "$@"
    ;;
image)
    # Said here, before anything is installed or built, in the words of this command.
    if (($# == 0)) || [ -z "$1" ] || [ "${1#-}" != "$1" ]; then
        echo "ondrel.sh: image needs the game folder: ./ondrel.sh image GAME_FOLDER" >&2
        exit 2
    fi
    # The set-up and the build say what they do on stderr: stdout is the report alone, so that
    # `./ondrel.sh image GAME_FOLDER > report.txt` holds nothing else.
    {
        install_missing "${RUN_PACKAGES[@]}"
        cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
              -DONDREL_TESTS=OFF -DONDREL_BENCH=OFF
        cmake --build "$ROOT/build/release" --target ondrel -j "$(jobs)"
    } >&2
    exec "$ROOT/build/release/ondrel" -image-report "$@"
    ;;
test)
    # GCC with AddressSanitizer and UBSan in build/test; with --clang, clang without the
    # sanitizers in build/clang-test, so that a result which depends on the compiler shows. The
    # clang form compiles runtime/ and game/ at the release flags (the program's objects are those
    # of `run`, and the optimiser's warnings show) and builds the benchmarks too. CI runs both; in
    # both a warning fails the build.
    selection=()
    shared=yes
    if [ "${1:-}" = --clang ]; then
        shift
        # The checks of the sources (label tools) do not depend on the compiler: the GCC run has them.
        selection=(-LE tools)
        # The runs sharing processes (the whole program in one process, then shards) are the
        # GCC form's; here ctest runs each test alone and the unit programs in their shards.
        shared=no
        # ctest (CMake, among the run's packages) checks the options before the test tools come.
        install_missing "${RUN_PACKAGES[@]}"
        check_ctest_options "$@"
        install_missing "${TEST_PACKAGES[@]}" clang
        dir="$ROOT/build/clang-test"
        CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_SANITIZE=OFF \
              -DONDREL_BENCH=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2
    else
        install_missing "${RUN_PACKAGES[@]}"
        check_ctest_options "$@"
        install_missing "${TEST_PACKAGES[@]}"
        dir="$ROOT/build/test"
        cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DONDREL_SANITIZE=ON \
              -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2
    fi
    cmake --build "$dir" -j "$(jobs)" >&2
    # The GCC form's test processes record each read of a `= ?` constant or an image data row with
    # the translated routine running (game/toolkit/read_record.h), one file per process in
    # $ONDREL_READ_RECORD_DIR; after the whole run, tools/check_recorded_reads.py fails on a pair
    # the call graph of readers does not hold, naming the row, the routine and the test.
    if [ "$shared" = yes ]; then
        export ONDREL_READ_RECORD_DIR="$dir/read_record"
        rm -rf "$ONDREL_READ_RECORD_DIR"
        mkdir -p "$ONDREL_READ_RECORD_DIR"
    fi
    export SDL_AUDIODRIVER=dummy
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    cd "$dir"
    status=0
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j "$(( $(jobs) * 2 ))" --output-on-failure ${selection[@]+"${selection[@]}"} "$@" ||
        status=$?
    if ((status)); then
        # ctest's closing list names a failing unit shard, not the test inside it: the lines
        # that do come last, so that the end of the output says what broke.
        echo "What failed, from $dir/Testing/Temporary/LastTest.log:"
        grep -E '^\[  FAILED  \] [A-Za-z]|: Failure$|runtime error|ERROR: [A-Za-z]+Sanitizer|C\+\+ exception with description|heap guard: ' \
            Testing/Temporary/LastTest.log | grep -v ' listed below:$' | sort -u | head -n 40 || true
        exit "$status"
    fi
    # The whole run only: a ctest selection (arguments) is not followed by it.
    if (($# == 0)) && [ "$shared" = yes ]; then
        xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "$(declare -f jobs failed_run_report whole_process_tests); whole_process_tests"
        python3 "$ROOT/tools/check_recorded_reads.py" --root "$ROOT" "$ONDREL_READ_RECORD_DIR"
    fi
    ;;
bench)
    install_missing "${RUN_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DONDREL_TESTS=OFF -DONDREL_BENCH=ON >&2
    cmake --build "$ROOT/build/bench" --target ondrel_bench -j "$(jobs)" >&2
    # The filter, the processes the benchmarks run in and the table of paired comparisons at
    # the end: tools/run_benchmarks.py, which the test suite's "benchmarks" entry runs too.
    exec python3 "$ROOT/tools/run_benchmarks.py" "$ROOT/build/bench/ondrel_bench" "$@"
    ;;
build)
    # The program, the runtime and game libraries, the tests and the benchmarks in one release
    # build, where any warning fails it: with GCC in build/gcc, or with clang in build/clang, so
    # that code which builds cleanly with one compiler is seen to build cleanly with the other.
    compiler=gcc
    if (($#)); then
        if [ "$1" = --clang ]; then bad=${2:-}; else bad=$1; fi
        if [ -n "$bad" ]; then
            echo "ondrel.sh: build takes only --clang, not '$bad'" >&2
            usage >&2
            exit 2
        fi
        compiler=clang
    fi
    if [ "$compiler" = clang ]; then
        # clang, and for remaking the tests' machine code (make_bytes.sh): clang's mipsel
        # target, ld.lld (lld), llvm-objcopy (llvm) and GCC for mipsel (gcc-mipsel-linux-gnu).
        install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" clang lld llvm gcc-mipsel-linux-gnu
        export CC=clang CXX=clang++
    else
        install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    fi
    cmake -S "$ROOT" -B "$ROOT/build/$compiler" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DONDREL_TESTS=ON -DONDREL_BENCH=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2
    cmake --build "$ROOT/build/$compiler" -j "$(jobs)" >&2
    ;;
-h | -help | --help | help)
    usage
    ;;
*)
    [ -z "$cmd" ] || echo "ondrel.sh: unknown command '$cmd'" >&2
    usage >&2
    exit 2
    ;;
esac
