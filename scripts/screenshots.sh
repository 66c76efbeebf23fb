#!/usr/bin/env bash
# Takes the pictures of the help page from a built program: starts a private
# X server, runs a copy of the program on the sample book with state files of
# its own, drives it with xdotool and saves PNG screenshots.
# Builds nothing. Needs Xvfb, xdotool and ImageMagick (scripts/deps.sh).
# Usage: scripts/screenshots.sh PATH/TO/tessavon-reader [OUTPUT_FOLDER]
#        (the output folder defaults to resources/help)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PROGRAM="${1:?usage: $0 PATH/TO/tessavon-reader [OUTPUT_FOLDER]}"
OUT="${2:-$ROOT/resources/help}"
[ -x "$PROGRAM" ] || { echo "not an executable: $PROGRAM" >&2; exit 1; }
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
SAMPLE="$ROOT/resources/sample/the-keeper-of-tessavon-light.txt"
LANGFILE="$ROOT/resources/tessavon-readerLng.ini"
IMPORT=/usr/bin/import   # ImageMagick's; another "convert"/"import" may come first on PATH
for tool in Xvfb xdotool "$IMPORT"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/reader-shots.XXXXXX")"
chmod 700 "$WORK"
XVFB_PID=""
READER_PID=""

stop_pid() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 30; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_pid "$READER_PID"
  stop_pid "$XVFB_PID"
  rm -rf "$WORK"
}
trap cleanup EXIT

# A display number nobody uses.
DISPLAY_NUM=""
for n in $(seq 91 160); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    DISPLAY_NUM=$n
    break
  fi
done
[ -n "$DISPLAY_NUM" ] || { echo "no free X display" >&2; exit 1; }

Xvfb ":$DISPLAY_NUM" -screen 0 1280x800x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for ((i = 0; i < 50; i++)); do
  [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] || { echo "Xvfb did not start (see $WORK/xvfb.log)" >&2; exit 1; }
export DISPLAY=":$DISPLAY_NUM"
export QT_QPA_PLATFORM=xcb

# The program, its language file and its state files in the work folder;
# everything it might touch stays in there too.
APP="$WORK/app"
mkdir -p "$APP" "$WORK/home" "$WORK/run" "$WORK/tmp" "$WORK/Books/Sea stories" "$WORK/Books/Notes"
chmod 700 "$WORK/run"
cp "$PROGRAM" "$APP/tessavon-reader"
[ -f "$LANGFILE" ] && cp "$LANGFILE" "$APP/tessavon-readerLng.ini"
BOOK="$WORK/Books/Sea stories/the-keeper-of-tessavon-light.txt"
cp "$SAMPLE" "$BOOK"
printf 'Shopping: bread, tea, lamp oil.\r\nCall the harbour master on Monday.\r\n' >"$WORK/Books/Notes/list.txt"
printf 'Tessavon is a small island with a lighthouse.\r\n' >"$WORK/Books/Notes/island.txt"

kb() { echo "$(( ($(stat -c %s "$1") + 512) / 1024 )) Kb"; }
{
  printf '3\r\n'
  printf 'Sea stories "the-keeper-of-tessavon-light"\r\nPlain\r\n%s\r\n%s\r\n0\r\n' "$(kb "$BOOK")" "$BOOK"
  printf 'Notes "list"\r\nPlain\r\n%s\r\n%s\r\n0\r\n' "$(kb "$WORK/Books/Notes/list.txt")" "$WORK/Books/Notes/list.txt"
  printf 'Notes "island"\r\nPlain\r\n%s\r\n%s\r\n0\r\n' "$(kb "$WORK/Books/Notes/island.txt")" \
    "$WORK/Books/Notes/island.txt"
} >"$APP/tessavon-readerLib.ini"
printf 'Tessavon=Tessa-von\r\nMarta=Marr-ta\r\nDr=Doctor\r\n' >"$APP/tessavon-readerDic.ini"

write_settings() { # $1 = language
  printf '[Settings]\r\nUI_Lang=%s\r\nWin_Width=900\r\nWin_Height=540\r\nWin_Left=20\r\nWin_Top=20\r\n' "$1" \
    >"$APP/tessavon-reader.ini"
  printf 'TTS_ShowPanel=0\r\nPageLabels=1\r\nLast_DoOpen=0\r\n' >>"$APP/tessavon-reader.ini"
}

start_reader() {
  # No sound server and a speech service address where none listens: the
  # engine list is filled, nothing is spawned and nothing is heard.
  HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK/tmp" \
    PULSE_SERVER="unix:$WORK/run/no-pulse.sock" \
    SPEECHD_ADDRESS="unix_socket:$WORK/run/no-speechd.sock" \
    "$APP/tessavon-reader" "$BOOK" >"$WORK/reader.log" 2>&1 &
  READER_PID=$!
  WIN=""
  for ((i = 0; i < 100; i++)); do
    WIN="$(xdotool search --onlyvisible --pid "$READER_PID" --name 'Tessavon Reader' 2>/dev/null | head -n1 || true)"
    [ -n "$WIN" ] && break
    kill -0 "$READER_PID" 2>/dev/null || { cat "$WORK/reader.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$WIN" ] || { echo "the reader's window did not appear" >&2; cat "$WORK/reader.log" >&2; exit 1; }
  sleep 1.5
}

stop_reader() {
  stop_pid "$READER_PID"
  READER_PID=""
}

# Window position on the screen, for clicks and for pictures of the screen.
window_geometry() {
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
  WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}

# A picture of the window alone, reduced to a palette to stay small.
shot_window() { # $1 = file name
  "$IMPORT" -window "$WIN" -colors 256 "png8:$OUT/$1"
  echo "wrote $OUT/$1 ($(stat -c %s "$OUT/$1") bytes)"
}

# A picture of the screen around every shown window of the program (an open
# menu is a window of its own), from the main window's left edge to $2
# pixels wide.
shot_windows() { # $1 = file name, $2 = width
  local w x0=$WX y0=$WY x1=$((WX + $2)) y1=$((WY + WH))
  for w in $(xdotool search --onlyvisible --pid "$READER_PID" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ]; then continue; fi
    [ $((Y + HEIGHT)) -gt "$y1" ] && y1=$((Y + HEIGHT))
    [ $((X + WIDTH)) -gt "$x1" ] && x1=$((X + WIDTH))
  done
  "$IMPORT" -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -colors 256 "png8:$OUT/$1"
  echo "wrote $OUT/$1 ($(stat -c %s "$OUT/$1") bytes)"
}

click() { # $1 $2 = point in the window, $3 = button
  xdotool mousemove --window "$WIN" "$1" "$2" click "${3:-1}"
  sleep 0.4
}

key() {
  xdotool key --window "$WIN" "$@"
  sleep 0.6
}

write_settings English
start_reader
window_geometry
# A click on the left page gives it the keyboard focus, where the shortcuts work.
click 200 150
xdotool mousemove --window "$WIN" "$((WW - 5))" "$((WH - 5))"
sleep 0.4
shot_window main.png

key alt+l
shot_window library.png
# The library list now holds the focus; its own menu has no Alt+L, so the
# tool bar's library button closes the panel.
click $((2 + 34 + 11)) 12

click 200 150
key ctrl+h
shot_window contents.png
key ctrl+h

# The dictionary button on the speech panel: the panel starts after seven
# tool bar items (2 + 34 + 23 + 23 + 8 + 23 + 23 pixels), the button lies at
# 146,12 in it, 27 x 12.
click $((136 + 146 + 13)) $((1 + 12 + 6))
xdotool mousemove --window "$WIN" "$((WW - 5))" "$((WH - 5))"
sleep 0.4
shot_window dictionary.png
click $((136 + 146 + 13)) $((1 + 12 + 6))

# The command menu, opened by a right click on the book.
click 300 40 3
sleep 0.4
shot_windows menu.png 560
key Escape

# Pad mode with a few typed lines.
click 200 150
key ctrl+alt+n
xdotool type --delay 5 "Notes for the evening reading."
xdotool key Return
xdotool type --delay 5 "Type or paste any text here and press Enter on the menu's Start / Stop speaking to hear it."
sleep 0.6
shot_window pad.png
stop_reader

# The same window in Russian, from the language file.
write_settings Russian
start_reader
window_geometry
click 300 40 3
sleep 0.4
shot_windows menu-russian.png 560
key Escape
stop_reader
