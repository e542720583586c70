#!/usr/bin/env bash
# Runs a Windows program under wine with a private prefix: wine-run.sh PREFIX PROGRAM [ARGS...]
# It is the build's CMAKE_CROSSCOMPILING_EMULATOR, so CTest (test discovery included) runs
# every Windows program through it. The prefix is created on first use, quietly: no debug
# output, no offer to install Mono or Gecko. Carriage returns are dropped from the program's
# standard output, so that its lines read as on Linux (the test discovery parses them).
#
# Wine 8 now and then (well under 1% of runs, only with several 32-bit programs at once)
# crashes with SIGSEGV while a program that loaded the emulated driver exits, after the
# program has printed its results; the same program never fails alone. The Windows test
# presets therefore run a failing test up to three times (CTest's until-pass): a test that
# really fails still fails every time.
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

wine "$@" | tr -d '\r'
