#!/usr/bin/env bash
# The project's one entry point: installs what is missing, configures, builds and runs.
#   ./do demo    run the main job
#   ./do test    build and run every test
#   ./do asan    the tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   ./do tsan    the tests under ThreadSanitizer
#   ./do bench   build and run the benchmarks (--beside-busy: again beside a busy process)
#   ./do fuzz    run every fuzz target for a bounded time (FUZZ_SECONDS, default 60)
#   ./do build   configure and build only
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libfreetype-dev libfontconfig-dev fonts-dejavu-core libpng-dev libx11-dev libxtst-dev
          xvfb clang libclang-rt-14-dev x11-apps rsyslog twm xdotool libcpp-httplib-dev prometheus
          chromium)

ensure_packages() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "do: missing packages: ${missing[*]}; run as root or install them with apt-get" >&2
        exit 1
    fi
    echo "do: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build <dir> [cmake options...]
build() {
    local dir=$1; shift
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

# Sanitizer builds: line tables are all a report needs, and -O1 keeps the stacks whole while
# compiling far faster than -O2 on a small machine.
SANITIZER_FLAGS=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1")

run_tests() {
    local dir=$1
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 300
}

cmd=${1:-test}
case "$cmd" in
    build)
        ensure_packages
        build build
        ;;
    test)
        ensure_packages
        build build
        run_tests build
        ;;
    asan)
        ensure_packages
        build build-asan -DNORVANTA_SANITIZE=address "${SANITIZER_FLAGS[@]}"
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
            LSAN_OPTIONS=suppressions=$ROOT/tools/lsan.supp:print_suppressions=0 \
            run_tests build-asan
        ;;
    tsan)
        ensure_packages
        build build-tsan -DNORVANTA_SANITIZE=thread "${SANITIZER_FLAGS[@]}"
        # High-entropy address randomisation confuses TSan's memory layout; run without it.
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tools/tsan.supp" \
            setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j "$JOBS" --timeout 600
        ;;
    bench)
        # ./do bench [--beside-busy] [run-benchmarks options]: --beside-busy runs every
        # program a second time beside one busy process and shows both columns.
        shift
        ensure_packages libspdlog-dev libcairo2-dev
        # Only the benchmark programs and what they link, through ccache when it is there.
        launcher=()
        command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        cmake -S "$ROOT" -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANTA_BUILD_BENCH=ON \
              -DNORVANTA_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
        cmake --build build-bench -j "$JOBS" --target benchmarks
        if [ -x build-bench/bin/run-benchmarks ]; then
            build-bench/bin/run-benchmarks "$ROOT/bench/results.md" "$@"
        else
            echo "do: no benchmarks built yet" >&2
        fi
        ;;
    fuzz)
        ensure_packages
        # Only the fuzz targets and what they link, through ccache when it is there.
        launcher=()
        command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        CXX=clang++ CC=clang cmake -S "$ROOT" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              -DNORVANTA_FUZZ=ON -DNORVANTA_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
        cmake --build build-fuzz -j "$JOBS" --target fuzzers
        seconds=${FUZZ_SECONDS:-60}
        shopt -s nullglob
        for target in build-fuzz/bin/fuzz_*; do
            name=$(basename "$target")
            mkdir -p "build-fuzz/corpus/$name" "build-fuzz/crashes/$name"
            seeds=("$ROOT/fuzz/corpus/${name#fuzz_}")
            [ -d "${seeds[0]}" ] || seeds=()
            echo "do: fuzzing $name for ${seconds}s"
            # A crashing input lands in build-fuzz/crashes; one input running 10 s is a hang.
            # Leaks inside system libraries are suppressed as in the sanitizer test runs.
            LSAN_OPTIONS=suppressions=$ROOT/tools/lsan.supp:print_suppressions=0 \
                "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
                -artifact_prefix="build-fuzz/crashes/$name/" \
                "build-fuzz/corpus/$name" "${seeds[@]}" 2>&1 | tail -n 12
        done
        ;;
    demo)
        # Only the monitor and what it links, so that a first run is quick; its log goes to
        # ./log under the working folder, its pictures to out/.
        ensure_packages
        cmake -S "$ROOT" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build build -j "$JOBS" --target monitor
        build/bin/monitor --demo --out "$ROOT/out"
        ;;
    *)
        sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
esac
