#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in the project's own prefix, and returns its exit code.
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]
#   wine-run.sh --prepare      only make the prefix when it is missing
# The prefix is build/wineprefix at the root of the source tree unless WINEPREFIX names another.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEDEBUG="${WINEDEBUG:--all}"

# Programs of one test run start side by side; the lock lets only the first one make the prefix.
mkdir -p "$WINEPREFIX"
# Wine's background programs must not inherit the lock, or they would hold it for as long as they run.
if [ ! -f "$WINEPREFIX/.prepared" ]; then
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.prepared" ]; then
            echo "wine-run: making the Wine prefix $WINEPREFIX" >&2
            wineboot --init >/dev/null 2>&1 </dev/null 9>&-
            touch "$WINEPREFIX/.prepared"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

# Xvfb runs no window manager, and Wine waits up to two seconds for one whenever it hides or destroys a window
# that it lets a window manager handle. The prefix's windows are therefore its own to manage.
if [ ! -f "$WINEPREFIX/.unmanaged" ]; then
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.unmanaged" ]; then
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null 9>&-
            touch "$WINEPREFIX/.unmanaged"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

if [ "${1:-}" = "--prepare" ]; then
    exit 0
fi
# Wine's background programs inherit the output of the program that starts them and keep it open for as
# long as they run, which would make a test runner wait for them. Unless ./dev has started them already,
# wineboot starts them here with no output of ours (when they run, it returns at once).
if [ "${NB_WINE_READY:-}" != 1 ]; then
    wineboot </dev/null >/dev/null 2>&1 || true
fi
# A test program marks the file that NB_TEST_STARTED names as soon as its main runs. Under load, Wine now and
# then ends a program before that, with no output; such a start is tried again, and said so, up to twice. A
# program that fails after its main ran is never run again.
case "$(basename "${1:-}")" in
    nb_*tests.exe) ;;
    *) exec wine "$@" </dev/null ;;
esac
marker="$(mktemp -u "${TMPDIR:-/tmp}/nb-started.XXXXXX")"
trap 'rm -f "$marker"' EXIT
export NB_TEST_STARTED="Z:${marker//\//\\}"
attempt=1
while :; do
    status=0
    wine "$@" </dev/null || status=$?
    if [ "$status" -eq 0 ] || [ -e "$marker" ] || [ "$attempt" -ge 3 ]; then
        [ "$status" -eq 0 ] || echo "wine-run: $(basename "$1") exited with $status" >&2
        exit "$status"
    fi
    echo "wine-run: $(basename "$1") exited with $status before its main ran; starting it again" >&2
    attempt=$((attempt + 1))
done
