#!/usr/bin/env bash
# Checks, by hand, how files move by drag and drop between Orvo's window and a real Linux host:
# Debian's Ardour 7 on its silent dummy audio engine, in a private Xvfb display with the Openbox
# window manager, with the built Orvo.vst3 on a MIDI track and its window open.
#
#   1. A GTK 3 program beside Ardour drags a WAV (made by sox) onto the plug-in's window, as a
#      file manager does: which X window the drag is offered to, who answers, who fetches the
#      file's URI and whether the drop is taken.
#   2. The same with a drag source that behaves as the plug-in framework's X11 drag source does.
#   3. That framework-like source drags the WAV onto the track "Audio 1": what Ardour does with
#      a file dragged out of a plug-in window (the saved session lists its sources).
#   4. For comparison, the GTK program drags the WAV onto "Audio 1".
#   5. With --click, points of the plug-in's window are pressed (to load, to generate); with
#      --drag-out, a drag starts inside the plug-in's window (its waveform) and ends on "Audio 1".
#
# The pointer moves and buttons are synthesised through XTEST (xdotool), as a person would drag;
# nothing reaches into Ardour's windows other than through the display. Ardour talks to the
# display through xtrace, so the X protocol shows who sent which drag message to which window.
# Screenshots of every step, the drag programs' logs, the windows under each drop point with
# their drag-and-drop properties, the drag traffic of Ardour's process, Ardour's log, the saved
# session and a summary land in OUTPUT_DIR.
#
# This is a developer's check, not a test: the test command and CI never run it. It installs
# what it needs with apt itself (Ardour, xdotool, ImageMagick, Openbox, GTK 3 headers), since
# these are tools of this check, not dependencies of the build, and scripts/setup.sh does not
# list them. Everything else stays in a scratch folder: Ardour's configuration, the session, the
# plug-in's own presets and caches (HOME points there) and the built helper programs.
#
# Usage: scripts/check-in-ardour.sh [--drop-at X,Y] [--click X,Y[:SECONDS]]... [--drag-out X,Y]
#                                   [--keep-open] [OUTPUT_DIR]
#   Build the plug-in first:  cmake --build build/release -j3 --target Orvo_VST3
#   ORVO_VST3=/path/to/Orvo.vst3 checks another bundle.
#   X,Y are pixels inside Ardour's window around the plug-in (its top-left corner is 0,0; the
#   plug-in's own area starts below Ardour's toolbar, 34 pixels down). --drop-at is where the
#   files are dropped on the plug-in (default: the middle of its area). After each click the
#   check waits SECONDS (default 2) and takes a screenshot.
#   --keep-open leaves Ardour running on its display until Return is pressed.
#   OUTPUT_DIR defaults to host-drop-shots beside the checkout's folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
helpers="$root/tests/host/ardour"
bundle="${ORVO_VST3:-$root/build/release/Orvo_artefacts/Release/VST3/Orvo.vst3}"
clicks=()
drop_at=""
drag_out=""
keep_open=0
out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --click) clicks+=("$2"); shift 2 ;;
        --drop-at) drop_at="$2"; shift 2 ;;
        --drag-out) drag_out="$2"; shift 2 ;;
        --keep-open) keep_open=1; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "check-in-ardour: unknown option $1" >&2; exit 2 ;;
        *) out="$1"; shift ;;
    esac
done
out="${out:-$(dirname "$root")/host-drop-shots}"

say() { printf '%s\n' "$*" | tee -a "$out/summary.txt"; }
fail() { say "FAILED: $*"; exit 1; }

install_tools() {
    local packages=(ardour xtrace xdotool imagemagick openbox x11-utils xvfb sox libgtk-3-dev libx11-dev gcc pkg-config)
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    echo "check-in-ardour: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# --- scratch folder, processes we start, and their end -------------------------------------

work=$(mktemp -d /tmp/orvo-ardour-check.XXXXXX)
pids=()
finish() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT

start_display() {
    Xvfb -displayfd 3 -screen 0 1920x1800x24 -maxclients 256 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    local tries=0
    until grep -q '[0-9]' "$work/display" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -gt 500 ] && fail "Xvfb did not start"
        sleep 0.02
    done
    DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    export DISPLAY
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    sleep 1
}

# A picture of the whole screen; with a point, a red ring marks where the pointer is (the
# display's pictures leave the pointer out).
shot=0
screenshot() {
    shot=$((shot + 1))
    local file
    file="$out/$(printf '%02d' $shot)-$1.png"
    import -window root "$file"
    if [ $# -eq 3 ]; then
        /usr/bin/convert "$file" -fill none -stroke red -strokewidth 3 -draw "circle $2,$3 $(($2 + 14)),$3" "$file"
    fi
    say "  picture: $file"
}

# --- the plug-in, Ardour's configuration and the session -----------------------------------

prepare_home() {
    export HOME="$work/home"
    unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
    mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7"
    cp -R "$bundle" "$HOME/.vst3/Orvo.vst3"
    # The marker of a previous start (no first-run wizard), the dummy backend shown and started
    # without asking.
    touch "$HOME/.config/ardour7/.a7"
    # The main window at the top left, the plug-in's window below it (see make_session).
    cat >"$HOME/.config/ardour7/instant.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<instant>
  <Main x="0" y="0" w="1400" h="720" current-tab="editor"/>
</instant>
EOF
    cat >"$HOME/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
}

scan_plugin() {
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -v "$HOME/.vst3/Orvo.vst3" \
        >"$out/vst3-scan.log" 2>&1 || fail "Ardour's scanner could not load the plug-in (see $out/vst3-scan.log)"
    class_id=$(grep -o 'uid="[0-9A-F]*"' "$out/vst3-scan.log" | head -1 | cut -d'"' -f2 || true)
    [ -n "$class_id" ] || fail "no VST3 class found in the bundle (see $out/vst3-scan.log)"
}

# A session made by Ardour's Lua tool, with the plug-in's window marked open, as Ardour itself
# records an open plug-in window when it saves.
make_session() {
    session="$work/session"
    ardour7-lua "$helpers/make-session.lua" "$session" check "$class_id" >"$out/make-session.log" 2>&1 ||
        fail "could not make the session (see $out/make-session.log)"
    local ids route processor
    ids=$(grep '^ids ' "$out/make-session.log") || fail "no plug-in ids (see $out/make-session.log)"
    route=$(echo "$ids" | cut -d' ' -f2)
    processor=$(echo "$ids" | cut -d' ' -f3)
    sed -i -e "s|^</Session>|  <Extra><UI><Window name=\"P-$route-$processor\" visible=\"1\" x-off=\"0\" y-off=\"760\" x-size=\"-1\" y-size=\"-1\" custom-ui=\"1\"/></UI></Extra>\n</Session>|" \
        "$session/check.ardour"
}

build_helpers() {
    mkdir -p "$work/bin"
    local gtk x11
    read -r -a gtk < <(pkg-config --cflags --libs gtk+-3.0 x11)
    read -r -a x11 < <(pkg-config --cflags --libs x11)
    gcc -std=c11 -Wall -Wextra -O1 -o "$work/bin/gtk-drag-source" "$helpers/gtk-drag-source.c" "${gtk[@]}"
    gcc -std=c11 -D_DEFAULT_SOURCE -Wall -Wextra -O1 -o "$work/bin/xdnd-probe" "$helpers/xdnd-probe.c" "${x11[@]}"
}

make_sample() {
    mkdir -p "$work/media"
    sample="$work/media/orvo-check-tone.wav"
    sox -n -r 48000 -c 2 -b 24 "$sample" synth 1.5 pluck A2 synth 1.5 sine fmod 110 fade 0 1.5 0.4 gain -6
}

# Ardour talks to the display through xtrace, which records the X protocol of every connection
# the process opens (Ardour's own and the plug-in framework's); the drag-and-drop messages, the
# selection traffic and the events sent between windows are kept.
start_ardour() {
    local number=$((${DISPLAY#:} + 100))
    while [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
    mkfifo "$work/x11.fifo"
    grep --line-buffered -E 'Xdnd|ConvertSelection|SelectionRequest|SelectionNotify|SendEvent' \
        <"$work/x11.fifo" >"$out/ardour-x11.trace" &
    pids+=($!)
    xtrace -n -d "$DISPLAY" -D ":$number" -o "$work/x11.fifo" -- ardour -n -a "$session/check.ardour" \
        >"$out/ardour.log" 2>&1 &
    local tracer=$!
    pids+=("$tracer")
    sleep 1
    # Ardour itself, so that it ends before its tracer.
    local ardour
    ardour=$(pgrep -P "$tracer" || true)
    if [ -n "$ardour" ]; then pids+=("$ardour"); fi
}

# --- windows --------------------------------------------------------------------------------

# X Y W H of a window's inside, on the screen.
geometry_of() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

wait_for_window() {
    local name="$1" seconds="$2" id=""
    for ((i = 0; i < seconds * 4; i++)); do
        id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && break
        sleep 0.25
    done
    echo "$id"
}

# The windows under a point, root first, with the properties a drag source reads.
record_stack() {
    xdotool mousemove "$1" "$2"
    sleep 0.3
    "$work/bin/xdnd-probe" stack >"$out/$3"
    say "  windows under $1,$2 (root first): $out/$3"
    sed 's/^/    /' "$out/$3" | tee -a "$out/summary.txt"
}

# Starts a drag at the middle of our own window $1 and drops it at $2,$3, moving in steps as a hand does.
drag_from_window_to() {
    local sx sy sw sh
    read -r sx sy sw sh < <(geometry_of "$1")
    drag_between $((sx + sw / 2)) $((sy + sh / 2)) "$2" "$3" "$4"
}

drag_between() {
    local fx="$1" fy="$2" tx="$3" ty="$4" name="$5"
    xdotool mousemove "$fx" "$fy"
    sleep 0.3
    xdotool mousedown 1
    for step in 1 2 3 4; do
        xdotool mousemove $((fx - step * 4)) $((fy + step * 4))
        sleep 0.05
    done
    for step in $(seq 1 20); do
        xdotool mousemove $((fx + (tx - fx) * step / 20)) $((fy + (ty - fy) * step / 20))
        sleep 0.05
    done
    xdotool mousemove $((tx + 3)) $((ty + 3))
    sleep 0.3
    xdotool mousemove "$tx" "$ty"
    sleep 1
    screenshot "$name" "$tx" "$ty"
    xdotool mouseup 1
}

start_helper() {
    local log="$1"
    shift
    "$@" >"$log" 2>&1 &
    helper_pid=$!
    pids+=("$helper_pid")
    local id=""
    for ((i = 0; i < 40; i++)); do
        id=$(grep -m1 '^ready ' "$log" 2>/dev/null | cut -d' ' -f2 || true)
        [ -n "$id" ] && break
        sleep 0.25
    done
    [ -n "$id" ] || fail "$(basename "$1") did not show its window (see $log)"
    sleep 0.5
    helper_window="$id"
}

finish_helper() {
    local status=0
    for ((i = 0; i < 60; i++)); do
        kill -0 "$helper_pid" 2>/dev/null || break
        sleep 0.25
    done
    kill "$helper_pid" 2>/dev/null || true
    wait "$helper_pid" 2>/dev/null || status=$?
    return $status
}

# One drag of the sample from a helper beside Ardour to $3,$4: $1 says which helper (gtk or
# framework), $2 names its log and pictures. Leaves the trace's line count before it in mark.
drag_file() {
    local kind="$1" name="$2" log="$out/$2.log" result="taken"
    mark=$(trace_lines)
    if [ "$kind" = gtk ]; then
        start_helper "$log" "$work/bin/gtk-drag-source" "$sample" 1700 120
    else
        start_helper "$log" "$work/bin/xdnd-probe" drag "$sample" 1700 420
    fi
    drag_from_window_to "$helper_window" "$3" "$4" "$name-over"
    finish_helper || result="not taken"
    sleep 2
    screenshot "after-$name"
    if [ "$kind" = gtk ]; then gtk_verdict "$log"; else framework_verdict "$log"; fi
    say "  the drop was $result (log: $log)"
}

report_sources() {
    local before=$sources
    sources=$(save_and_count_sources)
    say "  the saved session's sources went from $before to $sources"
}

save_and_count_sources() {
    xdotool windowactivate --sync "$main_window" key --clearmodifiers ctrl+s
    sleep 2
    grep -c '<Source ' "$session/check.ardour" || true
}

# --- who is who -------------------------------------------------------------------------------

# With at most 256 clients (-maxclients 256) the server gives each connection the window ids
# that share the bits above the lowest 21, so a window id names the program that made it: the
# plug-in's framework opens its own connection inside the host's process.
same_client() { [ $(($1)) -ne 0 ] && [ $(($2)) -ne 0 ] && [ $(($1 >> 21)) -eq $(($2 >> 21)) ]; }

who_is() {
    local id="$1"
    if [ -z "$id" ] || [ $((id)) -eq 0 ]; then echo "nobody"
    elif [ $((id)) -eq $((plugin_window)) ]; then echo "Ardour's plug-in window (the host's top level)"
    elif [ $((id)) -eq $((main_window)) ]; then echo "Ardour's main window (the host's top level)"
    elif [ $((id)) -eq $((plugin_own)) ]; then echo "the plug-in's own window"
    elif same_client "$id" "$plugin_own"; then echo "another window of the plug-in"
    elif same_client "$id" "$plugin_window"; then echo "another of Ardour's windows"
    elif same_client "$id" "$helper_window"; then echo "the drag source itself"
    else echo "another program's window"
    fi
}

# The last id on the log's lines that match a pattern, e.g. "offered to 0x..." or "data requested ... by 0x...".
last_id() { grep -E "$2" "$1" | tail -1 | grep -o '0x[0-9a-f]*' | tail -1 || true; }

verdict() {
    local log="$1" answer
    answer=$(grep -E "$3" "$log" | tail -1 | sed -n 's/^[^:]*: //p' || true)
    say "    offered to:       $(who_is "$(last_id "$log" "$2")")"
    say "    answered by:      $(who_is "$(last_id "$log" "$3")")${answer:+ (last answer: $answer)}"
    say "    data fetched by:  $(who_is "$(last_id "$log" "$4")")"
    say "    drop finished by: $(who_is "$(last_id "$log" "$5")")"
}

# What the X protocol trace shows since its line $1 about the plug-in's own window: the drag
# messages sent to it (by Ardour, which passes on what reaches its plug-in window), those it sent
# (as a target: XdndStatus and XdndFinished; as a drag source: XdndEnter, XdndPosition,
# XdndDrop), the data it asked for and the requests for its own data.
trace_lines() { wc -l <"$out/ardour-x11.trace"; }

plugin_traffic() {
    local own
    own=$(printf '0x%08x' "$plugin_own")
    tail -n +$(($1 + 1)) "$out/ardour-x11.trace" | awk -v own="$own" '
        function byte(hex) { return index("0123456789abcdef", substr(hex, 3, 1)) * 16 + index("0123456789abcdef", substr(hex, 4, 1)) - 17 }
        function list(kind,    text, i) {
            for (i = 1; i <= 6; i++) if (n[kind, types[i]]) text = text (text == "" ? "" : ", ") n[kind, types[i]] " " types[i]
            return text == "" ? "nothing" : text
        }
        BEGIN {
            split("XdndEnter XdndPosition XdndStatus XdndDrop XdndFinished XdndLeave", types, " ")
            sender = "data=0x" substr(own, 9, 2) ",0x" substr(own, 7, 2) ",0x" substr(own, 5, 2) ",0x" substr(own, 3, 2) ","
        }
        /Request\(25\): SendEvent/ && match($0, /"Xdnd[A-Za-z]*"/) {
            type = substr($0, RSTART + 1, RLENGTH - 2)
            if (index($0, "destination=" own)) {
                n["to", type]++
                if (type == "XdndPosition") {
                    split(substr($0, index($0, "data=") + 5), b, ",")
                    where = (byte(b[11]) + 256 * byte(b[12])) "," (byte(b[9]) + 256 * byte(b[10]))
                }
            } else if (index($0, sender)) {
                n["from", type]++
                split(substr($0, index($0, "destination=") + 12), d, " ")
                to[d[1]]++
            }
        }
        /ConvertSelection/ && index($0, "requestor=" own) { fetched++ }
        /SelectionRequest/ && index($0, "owner=" own) { asked++ }
        END {
            for (w in to) targets = targets (targets == "" ? "" : ", ") w
            print "    sent to the plug-in'"'"'s own window: " list("to") (where == "" ? "" : " (the last position " where ")")
            print "    sent by the plug-in'"'"'s own window: " list("from") (targets == "" ? "" : " (to " targets ")")
            print "    data the plug-in'"'"'s window asked for: " fetched + 0 " times; requests for the data it offers: " asked + 0
        }' | tee -a "$out/summary.txt"
}

gtk_verdict() { verdict "$1" '^offered to' '^status from' '^data requested' '^drop finished by'; }
framework_verdict() { verdict "$1" '^XdndEnter to' '^XdndStatus' '^data requested' '^XdndFinished'; }

# --- the check -------------------------------------------------------------------------------

[ -d "$bundle" ] || { echo "check-in-ardour: no plug-in at $bundle; build it first:" \
    "cmake --build build/release -j3 --target Orvo_VST3" >&2; exit 1; }
install_tools
mkdir -p "$out"
rm -f "$out"/[0-9][0-9]-*.png "$out/summary.txt"
say "Orvo in Ardour: file drag and drop ($(date -u +%Y-%m-%dT%H:%MZ))"
say "  plug-in: $bundle (commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown))"
say "  host: $(dpkg-query -W -f='ardour ${Version}' ardour), dummy audio engine, Openbox on Xvfb"

prepare_home
build_helpers
make_sample
start_display
scan_plugin
make_session

start_ardour
plugin_window=$(wait_for_window '^Orvo: ' 120)
[ -n "$plugin_window" ] || { screenshot no-plugin-window; fail "the plug-in's window did not open (see $out/ardour.log)"; }
main_window=$(wait_for_window ' - Ardour$' 10)
sleep 3
read -r px py pw ph < <(geometry_of "$plugin_window")
read -r mx my mw _ < <(geometry_of "$main_window")
screenshot ardour-with-plugin-window

# Where files are dropped on the plug-in (the middle of its own area, below Ardour's toolbar,
# unless --drop-at says), and the track "Audio 1": the third row of the editor, above the
# plug-in's window.
drop_x=$((px + pw / 2))
drop_y=$((py + ph / 2 + 20))
if [ -n "$drop_at" ]; then
    drop_x=$((px + ${drop_at%,*}))
    drop_y=$((py + ${drop_at#*,}))
fi
track_x=$((mx + mw * 3 / 4))
track_y=$((my + 428))

say ""
say "The windows under the plug-in's drop point $drop_x,$drop_y, root first:"
record_stack "$drop_x" "$drop_y" stack-plugin-window.txt
plugin_window=$(printf '0x%x' "$plugin_window")
main_window=$(printf '0x%x' "$main_window")
plugin_own=$(awk -v top="$plugin_window" '$1 == top {below = 1; next} below && $2 !~ /=-$/ {own = $1}
    END {print own == "" ? "0x0" : own}' "$out/stack-plugin-window.txt")
say "  Ardour's plug-in window $plugin_window holds the plug-in's own drop-aware window $plugin_own"
say "The windows under the track \"Audio 1\" at $track_x,$track_y:"
record_stack "$track_x" "$track_y" stack-track.txt

say ""
say "1. A GTK 3 drag source (as a file manager) drags $(basename "$sample") onto the plug-in's window"
drag_file gtk gtk-drag-plugin "$drop_x" "$drop_y"
plugin_traffic "$mark"

say ""
say "2. A drag source like the framework's drags the file onto the plug-in's window"
drag_file framework framework-drag-plugin "$drop_x" "$drop_y"
plugin_traffic "$mark"
sources=$(save_and_count_sources)
say "  the saved session lists $sources sources"

say ""
say "3. A drag source like the framework's (as a drag out of the plug-in) drags the file onto \"Audio 1\""
drag_file framework framework-drag-track "$track_x" "$track_y"
report_sources

say ""
say "4. For comparison, the GTK 3 drag source drags the file onto \"Audio 1\""
drag_file gtk gtk-drag-track "$track_x" "$track_y"
report_sources

if [ ${#clicks[@]} -gt 0 ] || [ -n "$drag_out" ]; then
    say ""
    say "5. In the plug-in's window"
    xdotool windowactivate --sync "$plugin_window"
    sleep 1
    for click in "${clicks[@]}"; do
        point=${click%%:*}
        wait_for=2
        [ "$point" != "$click" ] && wait_for=${click#*:}
        xdotool mousemove $((px + ${point%,*})) $((py + ${point#*,})) click 1
        say "  clicked $point, waited ${wait_for}s"
        sleep "$wait_for"
        screenshot "after-click-${point/,/-}"
    done
    if [ -n "$drag_out" ]; then
        say "  a drag from $drag_out in the plug-in's window onto \"Audio 1\""
        mark=$(trace_lines)
        # Left of the earlier drops, so that the region stands apart.
        drag_between $((px + ${drag_out%,*})) $((py + ${drag_out#*,})) $((mx + mw / 2)) "$track_y" drag-out-over-track
        sleep 3
        screenshot after-drag-out
        plugin_traffic "$mark"
        report_sources
    fi
fi

cp "$session/check.ardour" "$out/check.ardour"
say ""
say "Done. Pictures, logs and the saved session are in $out"
if [ "$keep_open" -eq 1 ]; then
    echo "Ardour keeps running on DISPLAY=$DISPLAY (HOME=$HOME); press Return to end it."
    read -r _
fi
