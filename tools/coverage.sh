#!/bin/sh
# A coverage report of what CI runs: builds the tree with clang's source-based coverage in its
# own build folder, runs the tests as CI runs them (ctest), merges the profiles and prints how many
# functions ran, per source folder and, given the design documents' folder, per section.
# A report, never a gate: it exits 0 whatever the figures are (non-zero only when it cannot build
# or cannot read the profiles).
#
#   tools/coverage.sh [-j N] [-d DOCS] [-o FILE] [-- CTEST-ARGS...]
#
# -j N      parallel jobs for the build and ctest (default 6)
# -d DOCS   the folder of design documents for the per-section lines (default: one found beside
#           the checkout, as tools/coverage_table.py looks for it; none: folders only)
# -o FILE   also write the report there
# after --   arguments for ctest (say -R 'Mesh' to run part of the suite; default: the whole suite)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/coverage"
JOBS=6
DOCS=""
OUT=""
while [ $# -gt 0 ]; do
    case "$1" in
    -j) JOBS=$2; shift 2 ;;
    -d) DOCS=$2; shift 2 ;;
    -o) OUT=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "coverage.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DONDREL_COVERAGE=ON -DONDREL_SANITIZE=OFF \
    -DONDREL_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"

PROFILES="$BUILD/profiles"
rm -rf "$PROFILES"
mkdir -p "$PROFILES"
# %4m: the processes of one program merge their counts into a pool of four files as they end (a
# file per process would be a full-size profile for each of the suite's processes).
export LLVM_PROFILE_FILE="$PROFILES/%4m.profraw"
export SDL_AUDIODRIVER=dummy
(cd "$BUILD" && xvfb-run -a ctest -j "$JOBS" "$@" >"$BUILD/ctest.log" 2>&1) ||
    echo "coverage.sh: some tests failed (see $BUILD/ctest.log); the report counts what ran" >&2

llvm-profdata merge -sparse -o "$BUILD/merged.profdata" "$PROFILES"/*.profraw
# The first program is llvm-cov's object, the others come with -object.
OBJECTS=""
for p in ondrel_unit_tests ondrel_tests ondrel; do
    if [ -x "$BUILD/$p" ]; then
        if [ -z "$OBJECTS" ]; then OBJECTS="$BUILD/$p"; else OBJECTS="$OBJECTS -object $BUILD/$p"; fi
    fi
done
# shellcheck disable=SC2086
llvm-cov export -format=text -skip-expansions -instr-profile="$BUILD/merged.profdata" $OBJECTS \
    >"$BUILD/coverage.json"
set -- --json "$BUILD/coverage.json" --root "$ROOT"
[ -n "$DOCS" ] && set -- "$@" --descriptions "$DOCS"
[ -n "$OUT" ] && set -- "$@" --out "$OUT"
python3 "$ROOT/tools/coverage_report.py" "$@"
