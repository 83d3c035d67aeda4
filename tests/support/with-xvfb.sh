#!/bin/sh
# Runs a command on a display of its own: a fresh Xvfb that picks a free display number itself
# (-displayfd), so test processes running in parallel never race for one. The display goes
# away with the command, whose exit status is the script's.
set -u
dir=$(mktemp -d) || exit 1
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
tries=0
while ! grep -q '[0-9]' "$dir/display" 2>/dev/null; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 1000 ]; then
        echo "with-xvfb: the display did not start" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.01
done

DISPLAY=":$(tr -d '[:space:]' < "$dir/display")" "$@"
