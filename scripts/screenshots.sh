#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts veltravor on a virtual X display and writes PNG screenshots of its
# windows and dialogs, the pictures of the user manuals, twice: with the
# English interface into OUTPUT_DIR and with the Russian interface into
# OUTPUT_DIR/ru (the Russian manual's pictures).
#
# Each set begins with the user manual's first scan, done as a newcomer does
# it on the simulated instrument: the start with the carriage question, a new
# project, the interval of the whole curve entered, the run under way and
# finished, the zero-position question if it comes, Save, Export and the pulse
# report. Then, with those windows open: the event log with the run's
# commands, the menus (the Window menu lists the open windows), the about box,
# linear scale with the read-out, advanced mode with the manual's example
# table, the adjustment window after a series of 100 values and its move
# dialogs, the settings dialog, the language list, the translation editor,
# and a project with two added graphs, the graph removal dialog.
# Runs on the simulated instrument with throw-away settings, log and
# dictionaries in a temporary folder, so the operator's own files are never
# touched. A small window manager (openbox, with its own settings from this
# script) draws the title bars: every window and dialog is taken with its
# frame, so its caption shows as the operator sees it. The script waits for
# each window by its title until its place stops changing, activates the
# window before it sends keys, and clicks at places relative to the window,
# so that a busy machine only makes it slower. A picture it could not take is
# named on stderr with a picture of the screen (missing-TIME.png), and the
# script then ends with status 1.
#
#   scripts/screenshots.sh [BUILD_DIR [OUTPUT_DIR]]     (defaults: build, doc/images)
#   SCREENSHOT_LANGUAGES=English scripts/screenshots.sh ...   (one set only)
#
# Needs Xvfb, openbox, xdotool, xwininfo, xprop and ImageMagick (import,
# convert); scripts/install-deps.sh installs them.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/doc/images}
exe=$build/bin/veltravor
cli=$build/bin/veltravor-cli
[[ -x $exe ]] || { echo "no program at $exe (build it first)" >&2; exit 1; }
for tool in Xvfb openbox xdotool xwininfo xprop import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
mkdir -p "$out" "$out/ru"

work=$(mktemp -d)
lab=
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work" "${lab:-}"
}
trap cleanup EXIT

# The virtual display on a free number that the server picks itself and
# reports, so that runs started at the same moment never share a display.
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
display=$(head -1 "$work/display")
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export XDG_CONFIG_DIRS=$work/etc XDG_RUNTIME_DIR=$work/runtime XDG_CACHE_HOME=$work/cache QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/veltravor" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
ini=$XDG_CONFIG_HOME/veltravor/veltravor-simulator.ini
# Where the walkthrough saves and the added graphs come from, a short path as
# the graph removal dialog shows it.
lab=$(mktemp -d /tmp/lab-XXXX)
scans=$lab/scans
mkdir -p "$scans/2026-12"

# The window manager, with settings of its own rather than the machine's: a
# title bar with the icon, the caption and only the close button (so that the
# narrow move dialogs' captions fit unabridged in Russian too), one desktop,
# no key bindings (every key goes to the program), the focus to each new
# window and to a clicked one, no animation and no delays.
cat >"$work/openbox.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse><focusLast>yes</focusLast>
    <underMouse>no</underMouse><focusDelay>0</focusDelay><raiseOnFocus>no</raiseOnFocus></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLC</titleLayout><keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify>
    <font place="ActiveWindow"><name>DejaVu Sans</name><size>9</size><weight>bold</weight></font>
    <font place="InactiveWindow"><name>DejaVu Sans</name><size>9</size><weight>bold</weight></font></theme>
  <desktops><number>1</number><popupTime>0</popupTime></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard></keyboard>
  <mouse><dragThreshold>8</dragThreshold><doubleClickTime>200</doubleClickTime>
    <context name="Client"><mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind></context>
    <context name="Titlebar"><mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind></context>
  </mouse>
</openbox_config>
EOF
openbox --sm-disable --config-file "$work/openbox.xml" >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for _ in $(seq 100); do wm_running && break; sleep 0.1; done
wm_running || { echo "openbox did not start:" >&2; cat "$work/openbox.log" >&2; exit 1; }

# Window helpers.
# A picture that could not be taken: a message, a picture of the screen as it
# is (missing-TIME.png in the output folder), and a mark that makes the
# script end with status 1.
missing() {  # message
  local picture
  picture=$dir/missing-$(date +%H%M%S%N).png
  echo "$1 (the screen is in $picture)" >&2
  import -window root "$picture" || true
  echo "$1" >>"$work/missing"
}
# Waits until a window's place, size and state stop changing: the window
# manager frames and places a new window, and Qt may still center it.
settle() {  # window
  local before='' now _
  for _ in $(seq 40); do
    now=$(xwininfo -id "$1" 2>/dev/null | grep -E 'Absolute|Width|Height|Map State' || true)
    [[ -n $now && $now == "$before" ]] && return 0
    before=$now
    sleep 0.25
  done
}
# The first visible window whose title matches (at most 60 s: a busy machine
# may take that long), settled. None: missing, and
# failure, so that the caller skips its picture.
find_window() {  # title-regex [seconds]
  local id
  id=$(timeout "${2:-60}" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null || true)
  id=${id%%$'\n'*}
  if [[ -z $id ]]; then
    missing "no window \"$1\""
    return 1
  fi
  settle "$id"
  echo "$id"
}
# Waits until a window is closed or hidden; failure when it is still there.
gone() {  # window [seconds]
  local _
  for _ in $(seq $((${2:-30} * 5))); do
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
    sleep 0.2
  done
  return 1
}
# Keys go to the focused window: the window is activated (focused and raised
# by the window manager) first, and Qt given time to follow.
activate() {  # window
  timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1 ||
    timeout 5 xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  sleep 0.3
}
# A window with its frame: the title bar and the borders.
shot_window() {  # window picture
  import -frame -window "$1" "$dir/$2.png"
  echo "$dir/$2.png"
}
# The window manager's frame around a window: its ancestor just below the root.
frame_of() {  # window
  local w=$1 parent _
  for _ in 1 2 3 4 5 6; do
    parent=$(xwininfo -id "$w" -tree 2>/dev/null | grep 'Parent window id:' || true)
    [[ -z $parent || $parent == *"(the root window)"* ]] && break
    parent=${parent#*id: }
    w=${parent%% *}
  done
  echo "$w"
}
# Geometry in screen pixels as X, Y, WIDTH, HEIGHT (prefix P): xwininfo's,
# which stays right under a reparenting window manager.
geometry() {  # window [prefix]
  xwininfo -id "$1" | awk -v p="${2:-}" '
    /Absolute upper-left X/ { print p "X=" $NF } /Absolute upper-left Y/ { print p "Y=" $NF }
    /^ *Width:/ { print p "WIDTH=" $NF } /^ *Height:/ { print p "HEIGHT=" $NF }'
}
# The number of pixels in the curves' red in a part of a window (crop
# geometry in the window); the window's picture stays in part.miff.
red_pixels() {  # window crop
  local count
  import -window "$1" "$work/part.miff" 2>/dev/null || true
  count=$(convert "$work/part.miff" -crop "$2" +repage -fuzz 30% -fill black +opaque red \
    -fill white -opaque red -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || true)
  [[ $count =~ ^[0-9]+$ ]] && echo "$count" || echo 0
}
# Waits, at most 120 s, until a part of a window (crop geometry in the
# window) shows at least the given number of pixels in the curves' red and,
# with "still", until that part no longer changes from one second to the
# next: a run's curve under way, a finished series' histogram, a window at
# rest. Timed waits alone give wrong pictures on a busy machine.
wait_picture() {  # window crop least-red [still]
  local before='' now _
  for _ in $(seq 120); do
    if (($(red_pixels "$1" "$2") >= $3)); then
      [[ ${4:-} == still ]] || return 0
      now=$(convert "$work/part.miff" -crop "$2" +repage -format '%#' info: 2>/dev/null || true)
      [[ -n $now && $now == "$before" ]] && return 0
      before=$now
    fi
    sleep 1
  done
  missing "the window \"$(xdotool getwindowname "$1" 2>/dev/null || true)\" did not show what was awaited ($2, $3 red${4:+, $4})"
}
# Moves a window so that its frame's upper left corner is at x, y on the
# screen. Whether a requested position means the frame's corner or the
# window's own depends on the window's gravity: the request is corrected by
# what the frame shows.
place_frame() {  # window x y
  local rx=$2 ry=$3 _
  for _ in 1 2 3; do
    xdotool windowmove "$1" "$rx" "$ry" >/dev/null 2>&1 || true
    sleep 0.3
    settle "$1"
    eval "$(geometry "$(frame_of "$1")" F)"
    ((FX == $2 && FY == $3)) && return 0
    rx=$((rx + $2 - FX)) ry=$((ry + $3 - FY))
  done
  missing "the window \"$(xdotool getwindowname "$1" 2>/dev/null || true)\" stays at $FX, $FY"
}
# The main window with its frame and whatever is open over it: a menu or a
# question box (separate X windows) taken from the screen.
shot_area() {  # picture
  eval "$(geometry "$(frame_of "$main")" F)"
  import -window root -crop "${FWIDTH}x${FHEIGHT}+${FX}+${FY}" +repage "$dir/$1.png"
  echo "$dir/$1.png"
}
# Answers a question box, or closes a dialog, with a key until it is gone.
answer() {  # window key
  local _
  for _ in 1 2 3 4 5; do
    activate "$1"
    xdotool key "$2"
    gone "$1" 3 && return 0
  done
  missing "the window \"$(xdotool getwindowname "$1" 2>/dev/null || true)\" did not close"
}
focus_main() {
  activate "$main"
}
# The program's visible windows; a menu is one of them while it is open.
popups() {
  { xdotool search --onlyvisible --class veltravor 2>/dev/null || true; } | sort | tr '\n' ' '
}
# After a click or key that opens a menu: until the program's visible windows
# change (at most 5 s), then time to paint.
wait_popup() {  # popups before
  local _
  for _ in $(seq 50); do
    [[ $(popups) != "$1" ]] && break
    sleep 0.1
  done
  sleep 0.4
}
# The menu bar: File at 18, Device at 65 pixels from the left.
open_menu() {  # x
  focus_main
  local before
  before=$(popups)
  xdotool mousemove --sync $((X + $1)) $((Y + 10)) click 1
  wait_popup "$before"
}
# File menu item n (1 = New; separators are skipped by the arrow keys).
file_item() {
  open_menu 18
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
}
# A file dialog: waits until it is the active window, types the path and
# Return, and waits until it has closed.
type_path() {  # path
  local dialog='' _
  for _ in $(seq 300); do
    dialog=$(xdotool getactivewindow 2>/dev/null || true)
    if [[ -n $dialog && $dialog != "$main" ]] && xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable; then
      break
    fi
    dialog=
    sleep 0.2
  done
  if [[ -z $dialog ]]; then
    missing "no file dialog for $1"
    return 0
  fi
  settle "$dialog"
  activate "$dialog"
  xdotool type --delay 5 "$1"
  xdotool key Return
  gone "$dialog" 60 || missing "the file dialog for $1 did not close"
  sleep 0.5
}
# Waits for the end of the run: the zero-position question (its id is
# printed), or the tool bar's Stop no longer red (the running mark is in the
# project window's caption, which is no X window). At most 600 s.
wait_for_run() {
  local question _
  for _ in $(seq 600); do
    sleep 1
    question=$(xdotool search --onlyvisible --name '^Veltravor$' 2>/dev/null | head -1 || true)
    [[ -n $question ]] && { settle "$question"; echo "$question"; return; }
    (($(red_pixels "$main" 24x24+506+26) > 20)) || return 0
  done
  missing "the run did not end"
}

# Starts the program with fresh settings in the language given: the carriage
# position unknown (the walkthrough's question), the simulator's filter table,
# device logging on (the event log shows commands), the manual's example of an
# advanced interval as the table of new projects, two recent projects.
start_program() {  # language
  printf '[General]\r\nfilterTable=%s\r\nwriteLogFile=True\r\nmruProjects=%s*%s*\r\n[Forms  TfmProject]\r\ntbInterval=%s\r\n[Settings]\r\nLanguage=%s\r\n' \
    "1;0;0.0923;400;0.00871;800;0.000937;1200;8.93E-5;1600;9.1E-6;2000;" \
    "$scans/2026-12/run-14.vtp" "$scans/reference.vtp" \
    "-20000;30;-1000;1;1000;30;20000;;" "$1" >"$ini"
  rm -rf "$XDG_STATE_HOME"
  "$exe" --simulator >>"$work/program.log" 2>&1 &
  app_pid=$!
  main=$(find_window '^Veltravor.*simulator' 30) || { echo "the program did not start" >&2; exit 1; }
  eval "$(geometry "$main")"
}
stop_program() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

# Added graphs: three scans of the simulated instrument made beforehand by the
# command line.
if [[ -x $cli ]]; then
  XDG_CONFIG_HOME=$work/cli "$cli" scan --simulator --speed 0 --seed 1 --home --from -3000 --to 3000 \
    --step 2 --avg 4 -o "$scans/2026-12/alignment before.vtp" >/dev/null 2>&1
  XDG_CONFIG_HOME=$work/cli "$cli" scan --simulator --speed 0 --seed 2 --from -6000 --to 4000 \
    --step 6 -o "$scans/reference.vtp" >/dev/null 2>&1
  XDG_CONFIG_HOME=$work/cli "$cli" scan --simulator --speed 0 --seed 3 --from -1500 --to 8000 \
    --step 4 --avg 16 -o "$scans/2026-12/alignment after.vtp" >/dev/null 2>&1
fi

# One set of pictures in one interface language.
take_set() {  # language output-dir
  local language=$1
  dir=$2
  if [[ $language == English ]]; then
    t_about='^About program$' t_settings='^Settings$' t_languages='^Select language$'
    t_report='^Pulse report' t_remove='^Select graphs to remove' t_carriage='^Delay line carriage$'
    t_wheel='^Filter wheel$' t_editor='^Русский$' language_button=260 edit_button=68
  else
    t_about='^О программе$' t_settings='^Настройки$' t_languages='^Выбор языка$'
    t_report='^Отчёт об импульсе' t_remove='^Выберите графики для удаления' t_carriage='^Каретка линии задержки$'
    t_wheel='^Колесо фильтров$' t_editor='^Русский$' language_button=316 edit_button=112
  fi
  # Each set saves its first scan anew (no question about replacing the
  # previous set's file).
  rm -f "$scans/2026-12/first-scan.vtp" "$scans/2026-12/first-scan.dat"
  start_program "$language"

  # The first scan. The carriage question over the main window, then Yes.
  local box
  if box=$(find_window '^Veltravor$' 60); then
    sleep 0.5
    shot_area walk-rollback
    answer "$box" Return
  fi
  # The roll-back holds the window (about 7 s on the built-in simulator, in
  # its own time, whatever the machine's load).
  sleep 10
  focus_main
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  wait_picture "$main" "${WIDTH}x${HEIGHT}+0+0" 0 still
  shot_window "$main" main
  # File > New, the preset interval.
  xdotool key ctrl+n
  sleep 2.5
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 5))
  shot_window "$main" walk-new
  # The interval of the whole curve, typed into the three fields of the side
  # panel's Interval group.
  local y value
  for y_value in 125:-20000 154:20000 183:3; do
    y=${y_value%%:*} value=${y_value#*:}
    xdotool mousemove --sync $((X + WIDTH - 93)) $((Y + y)) click 1
    xdotool key ctrl+a
    xdotool type -- "$value"
  done
  xdotool key Tab
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 5))
  sleep 0.5
  shot_window "$main" walk-interval
  focus_main
  xdotool key F8
  # The chart's area once the curve has grown for a while.
  wait_picture "$main" 660x460+30+150 300
  shot_window "$main" walk-running
  local question
  question=$(wait_for_run)
  if [[ -n $question ]]; then
    shot_area walk-zero
    answer "$question" Escape
  fi
  focus_main
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 5))
  sleep 1.5
  shot_window "$main" project-log
  # Save and Export under the names the manual uses.
  focus_main
  xdotool key ctrl+s
  type_path "$scans/2026-12/first-scan.vtp"
  focus_main
  xdotool key ctrl+e
  type_path "$scans/2026-12/first-scan.dat"
  # The pulse report, large enough for its pulses and the filter check: the
  # screen's height less the title bar and the lower border. Its evaluation
  # takes a few seconds, on a busy machine a minute.
  file_item 10
  local report
  if report=$(find_window "$t_report" 180); then
    xdotool windowsize --sync "$report" 900 925 2>/dev/null || true
    settle "$report"
    place_frame "$report" 40 4
    sleep 0.5
    shot_window "$report" pulse-report
    answer "$report" Escape
  fi
  focus_main

  # Linear scale: the "Log. scale" box in the side panel's View group; then
  # the pointer on the curve's flank shows the read-out.
  xdotool mousemove --sync $((X + WIDTH - 115)) $((Y + 292)) click 1
  sleep 0.5
  xdotool mousemove --sync $((X + WIDTH / 2 - 110)) $((Y + 450))
  sleep 0.2
  xdotool mousemove --sync $((X + WIDTH / 2 - 108)) $((Y + 450))
  sleep 0.5
  shot_window "$main" project-linear
  xdotool mousemove --sync $((X + WIDTH - 115)) $((Y + 292)) click 1
  sleep 0.3
  # Advanced mode: the link under the step shows the table of new projects,
  # the manual's example.
  xdotool mousemove --sync $((X + WIDTH - 74)) $((Y + 228)) click 1
  sleep 0.5
  shot_window "$main" project-advanced

  # The event log with the run's commands: Device, then its last item.
  open_menu 65
  xdotool key Up Return
  sleep 1.5
  shot_window "$main" main-log

  # The menus, with the project and the log open (the Window menu lists them).
  open_menu 18
  shot_area menu-file
  local name before
  for name in device window help; do
    before=$(popups)
    xdotool key Right
    wait_popup "$before"
    shot_area "menu-$name"
  done
  # Help is open with its first item highlighted; the second is About program.
  xdotool key Down Return
  local about
  if about=$(find_window "$t_about"); then
    sleep 0.5
    shot_window "$about" about
    answer "$about" Escape
  fi

  # The adjustment window after a series of 100 values (its design quantity):
  # Device, then Adjustment (Down skips the disabled Stop), then Start (F8).
  open_menu 65
  xdotool key Down Down Down Return
  sleep 1.5
  focus_main
  xdotool key F8
  # The histogram's area once the series is complete.
  sleep 1
  wait_picture "$main" 570x400+356+235 200 still
  shot_window "$main" adjustment
  # The move dialogs: a click on the carriage's, then the wheel's position.
  move_dialog() {  # x y (in the main window) title picture
    focus_main
    xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
    local dialog
    if dialog=$(find_window "$3"); then
      sleep 0.5
      shot_window "$dialog" "$4"
      answer "$dialog" Escape
    fi
  }
  move_dialog 168 285 "$t_carriage" move-sm
  move_dialog 168 377 "$t_wheel" move-filter

  # The settings dialog: Device, then its item above Event log.
  open_menu 65
  xdotool key Up Up Return
  local settings languages editor
  settings=$(find_window "$t_settings") || { stop_program; return 0; }
  sleep 0.5
  shot_window "$settings" settings
  # The language list (the button beside the language) and, from it, the
  # translation editor of the Russian dictionary: its second entry, then Edit
  # in the list's menu bar (where Edit is depends on the language).
  eval "$(geometry "$settings" S)"
  activate "$settings"
  xdotool mousemove --sync $((SX + language_button)) $((SY + 50)) click 1
  languages=$(find_window "$t_languages") || { stop_program; return 0; }
  sleep 0.5
  shot_window "$languages" language-list
  eval "$(geometry "$languages" L)"
  activate "$languages"
  xdotool mousemove --sync $((LX + 30)) $((LY + 46)) click 1
  sleep 0.3
  xdotool mousemove --sync $((LX + edit_button)) $((LY + 12)) click 1
  if editor=$(find_window "$t_editor"); then
    sleep 0.5
    shot_window "$editor" translation-editor
    answer "$editor" Escape
  fi
  answer "$languages" Escape
  answer "$settings" Escape

  # Added graphs: one scan opened (Ctrl+O), two added through File > Add graph.
  if [[ -x $cli ]]; then
    focus_main
    xdotool key ctrl+o
    type_path "$scans/2026-12/alignment after.vtp"
    file_item 5
    type_path "$scans/reference.vtp"
    file_item 5
    type_path "$scans/2026-12/alignment before.vtp"
    xdotool mousemove --sync $((X + WIDTH / 2 - 60)) $((Y + 400))
    sleep 0.8
    shot_window "$main" project-graphs
    file_item 6
    local remove
    if remove=$(find_window "$t_remove"); then
      sleep 0.5
      shot_window "$remove" remove-graph
      answer "$remove" Escape
    fi
  fi
  stop_program
}

# SCREENSHOT_LANGUAGES picks sets ("English", "Русский"); both by default.
for language in ${SCREENSHOT_LANGUAGES:-English Русский}; do
  if [[ $language == English ]]; then take_set English "$out"; else take_set "$language" "$out/ru"; fi
done
# The English set's folder, for what follows.
dir=$out

# The one-page report as the command line writes it on a machine without a
# display: a wide scan of the simulated instrument (pre- and post-pulses,
# pedestal), the page at print resolution, reduced for the manuals. The page
# reads the instrument's settings file: the simulator's filter table, English.
if [[ -x $cli ]]; then
  grep -v '^Language=' "$ini" | grep -v '^\[Settings\]' >"$XDG_CONFIG_HOME/veltravor/veltravor.ini"
  "$cli" scan --simulator --speed 0 --seed 2 --home --from -20000 --to 20000 --step 4 \
    -o "$work/wide scan.vtp" >/dev/null 2>&1
  env -u DISPLAY -u QT_QPA_PLATFORM "$cli" report --png "$work/report-page.png" \
    "$work/wide scan.vtp" 2>>"$work/program.log"
  convert "$work/report-page.png" -resize 1600x "$out/report-page.png"
fi

if [[ -s $work/missing ]]; then
  echo "$(wc -l <"$work/missing") picture(s) could not be taken:" >&2
  cat "$work/missing" >&2
  exit 1
fi
