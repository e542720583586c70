#!/usr/bin/env bash
# cmake/wine-run.sh against a stand-in for wine that fails as wine does, then succeeds: the
# script runs a program again only when wine never started it or died at its exit after every
# test passed, and reports every other failure with the program's own status and output.
set -euo pipefail

script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/prefix"
touch "$work/prefix/.ready"

# The stand-in: its first run behaves as the case asks (the file "first"), later runs print
# "second run" and succeed. Every run is counted in the file "runs".
cat >"$work/bin/wine" <<'STUB'
#!/usr/bin/env bash
dir=$(dirname "$0")/..
echo x >>"$dir/runs"
if [[ $(wc -l <"$dir/runs") -gt 1 ]]; then echo "second run"; exit 0; fi
case $(cat "$dir/first") in
  start-failed-stdout)
    printf 'Application could not be started, or no application associated with the specified file.\r\nShellExecuteEx failed: Internal error.\r\n\r\n'
    exit 1 ;;
  start-failed-stderr)
    echo; echo "ShellExecuteEx failed: Internal error." >&2; exit 1 ;;
  start-failed-after-output)
    echo "[ RUN      ] Some.Test"; echo "ShellExecuteEx failed: Internal error." >&2; exit 1 ;;
  test-failed)
    echo "[  FAILED  ] Some.Test"; exit 1 ;;
  segv-after-pass)
    echo "[  PASSED  ] 1 test."; exit 139 ;;
  segv-before-pass)
    echo "[ RUN      ] Some.Test"; exit 139 ;;
esac
STUB
chmod +x "$work/bin/wine"

failures=0
# case, the runs expected, the exit status expected, a line the output must hold
while read -r name runs status line; do
    echo "$name" >"$work/first"
    rm -f "$work/runs"
    got_status=0
    got_output=$(PATH="$work/bin:$PATH" bash "$script" "$work/prefix" program.exe 2>/dev/null) ||
        got_status=$?
    got_runs=$(wc -l <"$work/runs")
    if [[ $got_runs -ne $runs || $got_status -ne $status || $got_output != *"$line"* ]]; then
        echo "FAIL $name: $got_runs runs, status $got_status, output: $got_output"
        failures=$((failures + 1))
    fi
done <<'CASES'
start-failed-stdout 2 0 second
start-failed-stderr 2 0 second
start-failed-after-output 1 1 RUN
test-failed 1 1 FAILED
segv-after-pass 2 0 second
segv-before-pass 1 139 RUN
CASES
[[ $failures -eq 0 ]] && echo "every case as expected"
