#!/usr/bin/env bash
# Runs a Windows program under wine with a private prefix: wine-run.sh PREFIX PROGRAM [ARGS...]
# It is the build's CMAKE_CROSSCOMPILING_EMULATOR, so CTest (test discovery included) runs
# every Windows program through it. The prefix is created on first use, quietly: no debug
# output, no offer to install Mono or Gecko. Carriage returns are dropped from the program's
# standard output, so that its lines read as on Linux (the test discovery parses them).
#
# Wine 8.0 now and then (about one run in 200, with several 32-bit programs at once) dies
# of SIGSEGV in its own code while a program with a second thread exits: the main thread is
# in NtTerminateProcess, and the other thread (GoogleTest's thread-local watcher, blocked in
# a wine server call) faults in wine's signal handler (NtCurrentTeb -> pthread_getspecific)
# as it is torn down. No frame of the program is on either stack. A program that wine runs
# never dies of a Unix signal otherwise (wine turns the program's own faults into Windows
# exceptions and exit codes), so exactly this case is run again, up to three times: the
# wine process killed by SIGSEGV after a GoogleTest program printed that every test passed,
# or while it listed its tests. Rarely, too, wine fails to start a program at all ("Application
# could not be started ... ShellExecuteEx failed: Internal error.") with several starting at
# once: the program printed nothing but that message (blank lines at most) and never ran, so
# that case is run again as well. Any other failure is reported as it is.
set -euo pipefail

prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
# No window appears on the desktop of whoever runs the tests; a message box returns at once.
unset DISPLAY WAYLAND_DISPLAY

if ! command -v wine >/dev/null; then
    echo "wine-run.sh: wine is not installed (bash scripts/install-deps.sh --windows)" >&2
    exit 127
fi

# Several tests may start at once: the first creates the prefix, the others wait for it.
if [[ ! -e $prefix/.ready ]]; then
    mkdir -p "$prefix"
    exec 9>"$prefix/.lock"
    flock 9
    if [[ ! -e $prefix/.ready ]]; then
        if ! wineboot --init </dev/null >"$prefix/.wineboot.log" 2>&1; then
            echo "wine-run.sh: cannot create the wine prefix $prefix:" >&2
            cat "$prefix/.wineboot.log" >&2
            exit 1
        fi
        touch "$prefix/.ready"
    fi
    exec 9>&-
fi

# Whether wine failed to start the program: its message is there (wine writes it to the
# program's standard output or error, as it likes), and besides it nothing but blank lines.
never_started() {
    grep -q 'ShellExecuteEx failed' "$output" "$errors" || return 1
    local rest
    rest=$(cat "$output" "$errors" |
        grep -v -e 'Application could not be started' -e 'ShellExecuteEx failed' |
        tr -d '[:space:]')
    [[ -z $rest ]]
}

output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2 3; do
    status=0
    wine "$@" >"$output" 2>"$errors" || status=$?
    if [[ $status -eq 0 || $attempt -eq 3 ]]; then break; fi
    if never_started; then
        echo "wine-run.sh: wine could not start the program; starting it again" >&2
        continue
    fi
    if [[ $status -ne 139 ]]; then break; fi
    if ! grep -q '^\[  PASSED  \]' "$output" && [[ " $* " != *" --gtest_list_tests "* ]]; then
        break
    fi
    echo "wine-run.sh: wine died of SIGSEGV at the program's exit; running it again" >&2
done
cat "$errors" >&2
tr -d '\r' <"$output"
exit "$status"
