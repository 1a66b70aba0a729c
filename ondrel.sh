#!/usr/bin/env bash
# Set-up, build and run for a fresh Debian machine.
#   ./ondrel.sh run [game-folder] [options]   install what is missing, release build, run
#   ./ondrel.sh test                         install what is missing, sanitizer build, all tests
#   ./ondrel.sh bench [benchmark options]    install what is missing, release build, benchmarks
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(build-essential cmake ninja-build ccache pkg-config python3 libsdl2-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev
          libavcodec-dev libavutil-dev libswscale-dev libopenh264-dev ffmpeg sox
          xvfb xauth xdotool x11-apps libgl1-mesa-dri libegl-mesa0 mesa-utils imagemagick)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local SUDO=""
        [ "$(id -u)" -eq 0 ] || SUDO=sudo
        $SUDO apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
    fi
}

jobs() { nproc 2>/dev/null || echo 2; }

cmd=${1:-}
shift || true
case "$cmd" in
run)
    install_missing
    cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DONDREL_TESTS=OFF -DONDREL_BENCH=OFF
    cmake --build "$ROOT/build/release" --target ondrel -j "$(jobs)"
    exec "$ROOT/build/release/ondrel" "$@"
    ;;
test)
    install_missing
    cmake -S "$ROOT" -B "$ROOT/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DONDREL_SANITIZE=ON \
          -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
    cmake --build "$ROOT/build/test" -j "$(jobs)"
    export SDL_AUDIODRIVER=dummy
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    cd "$ROOT/build/test"
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j "$(( $(jobs) * 2 ))" --output-on-failure "$@"
    ;;
bench)
    install_missing
    cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DONDREL_TESTS=OFF -DONDREL_BENCH=ON
    cmake --build "$ROOT/build/bench" --target ondrel_bench -j "$(jobs)"
    B="$ROOT/build/bench/ondrel_bench"
    # The kernel benchmarks share one booted kernel whose thread list only grows, so each of
    # them runs in a process of its own; everything else runs together.
    "$B" --benchmark_filter='-BM_Kernel' "$@"
    for name in $("$B" --benchmark_list_tests --benchmark_filter='^BM_Kernel'); do
        "$B" --benchmark_filter="^${name}\$" "$@"
    done
    ;;
*)
    sed -n '2,5p' "$0"
    exit 2
    ;;
esac
