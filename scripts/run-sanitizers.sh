#!/usr/bin/env bash
# Memory and thread safety. Builds with clang and runs:
#   address  the test suite under AddressSanitizer and UndefinedBehaviorSanitizer, in the
#            fuzzer's build folder (the same flags as scripts/run-fuzzer.sh, so one build)
#   thread   veq_device_tests (the audio callback, device start and stop, the JACK and
#            PipeWire handshakes, the series runner and the window's content closing under
#            it, the per-user guard; no window) under ThreadSanitizer, in a build folder of
#            its own
#   all      both
# Each run first starts the canary (tests/sanitizers/SanitizerCanary.cpp) and fails unless
# its sanitizer reports the canary's deliberate fault, so a sanitizer that was not built in
# cannot pass. Every sanitized process of a run, the programs that tests start included,
# writes its reports to a folder of the run, and a report there fails the run even when
# the test that started the program read none of its errors. Suppressions for libraries
# that are not instrumented are in tests/sanitizers, each with its reason.
#
#   scripts/run-sanitizers.sh address|thread|all
#   scripts/run-sanitizers.sh configure-address BUILD   configures that build only
#
# Environment: VEQ_FUZZ_BUILD  the AddressSanitizer build (default: build-fuzz)
#              VEQ_TSAN_BUILD  the ThreadSanitizer build (default: build-tsan)
# The CTest run takes the VEQ_REQUIRE_* variables and the display from the caller.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
address_build="${VEQ_FUZZ_BUILD:-$root/build-fuzz}"
thread_build="${VEQ_TSAN_BUILD:-$root/build-tsan}"

# Programs that tests start as another user (nobody) read the suppressions and write their
# reports too, wherever the clone lies (a folder only root can enter, as /root is): both go
# to a folder of the run's own that everyone can read.
shared=$(mktemp -d "${TMPDIR:-/tmp}/veq-sanitizers.XXXXXX")
trap 'rm -rf "$shared"' EXIT
chmod 755 "$shared"
suppressions="$shared/suppressions"
mkdir "$suppressions"
cp "$root"/tests/sanitizers/*.supp "$suppressions/"
chmod 755 "$suppressions"
chmod 644 "$suppressions"/*.supp

configure()
{
    local build="$1" flags="$2"
    shift 2
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DVEQ_BUILD_TESTS=ON -DVEQ_BUILD_BENCHMARKS=OFF -DVEQ_BUILD_SANITIZER_TARGETS=ON "$@"
}

# Undefined behaviour stops the program, but for the two kinds of check that the
# suppressions name: only recoverable checks can be suppressed, and halt_on_error stops the
# run at any of them that is not.
configure_address()
{
    configure "$1" "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
-fsanitize-recover=nonnull-attribute,bounds" -DVEQ_BUILD_FUZZERS=ON
}

without_log_path() { sed 's/log_path=[^:]*:\{0,1\}//' <<< "$1"; }

# expect_caught BUILD FAULT TEXT: the canary's fault must end it with the sanitizer's report
# (on its standard error: log_path= is taken out of the options for it).
expect_caught()
{
    local output status=0
    output=$(ASAN_OPTIONS=$(without_log_path "${ASAN_OPTIONS:-}") UBSAN_OPTIONS=$(without_log_path "${UBSAN_OPTIONS:-}") \
        TSAN_OPTIONS=$(without_log_path "${TSAN_OPTIONS:-}") "$1/tests/sanitizers/veq_sanitizer_canary" "$2" 2>&1) \
        || status=$?
    if [ "$status" -eq 0 ] || ! grep -q "$3" <<< "$output"; then
        echo "$output"
        echo "FAILED: the canary's $2 fault went unreported (status $status): this sanitizer run would vouch for nothing" >&2
        exit 1
    fi
    echo "canary: $3 caught"
}

# report_folder NAME: an empty folder for this run's reports, which the programs that tests
# run as another user (nobody) can write too.
report_folder()
{
    local folder="$shared/reports-$1"
    rm -rf "$folder"
    mkdir -p "$folder"
    chmod 1777 "$folder"
    echo "$folder"
}

# expect_no_reports FOLDER BUILD: fails, showing them, when any process of the run reported;
# the reports are kept in the build folder.
expect_no_reports()
{
    if [ -n "$(ls -A "$1")" ]; then
        local kept="$2/sanitizer-reports/$(basename "$1")"
        rm -rf "$kept"
        mkdir -p "$kept"
        cp -r "$1"/. "$kept/"
        head -c 20000 "$1"/*
        echo "FAILED: sanitizer reports from the run above, kept in $kept" >&2
        exit 1
    fi
}

run_address()
{
    local start=$SECONDS
    configure_address "$address_build"
    cmake --build "$address_build" --target veq_tests veq_sanitizer_canary

    local reports
    reports=$(report_folder address)
    export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:log_path=$reports/asan"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:suppressions=$suppressions/ubsan.supp"
    expect_caught "$address_build" address "AddressSanitizer: heap-buffer-overflow"
    expect_caught "$address_build" undefined "runtime error: signed integer overflow"

    # The package is made and installed from the Release build; the layout probes only
    # compile; this run's programs are the sanitized ones. A sanitized window program on
    # ALSA through PipeWire misses the plug-in's deadlines, so the test that needs its
    # measurement there to finish before it stops the session manager runs in the Release
    # build only.
    local status=0
    ctest --test-dir "$address_build" --output-on-failure \
        -E '^(Package|InstallLayout|Layout\.|KilledTestsLeaveNoServers|ProgramMeasurement\.AnAlsaDeviceWhoseSessionManagerStops)' \
        || status=$?
    expect_no_reports "$reports" "$address_build"
    [ "$status" -eq 0 ] || exit "$status"
    echo "AddressSanitizer and UndefinedBehaviorSanitizer run: $((SECONDS - start)) s"
}

run_thread()
{
    local start=$SECONDS
    configure "$thread_build" "-fsanitize=thread"
    cmake --build "$thread_build" --target veq_device_tests veq_sanitizer_canary

    local reports
    reports=$(report_folder thread)
    export TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:log_path=$reports/tsan:suppressions=$suppressions/tsan.supp"
    expect_caught "$thread_build" thread "ThreadSanitizer: data race"

    local status=0
    "$thread_build/tests/veq_device_tests" || status=$?
    expect_no_reports "$reports" "$thread_build"
    [ "$status" -eq 0 ] || exit "$status"
    echo "ThreadSanitizer run: $((SECONDS - start)) s"
}

case "${1:-}" in
    address) run_address ;;
    thread) run_thread ;;
    all)
        run_address
        run_thread
        ;;
    configure-address) configure_address "$2" ;;
    *)
        echo "usage: $0 address|thread|all|configure-address BUILD" >&2
        exit 2
        ;;
esac
