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
# touched. There is no window manager: windows and dialogs are taken without
# title bars.
#
#   scripts/screenshots.sh [BUILD_DIR [OUTPUT_DIR]]     (defaults: build, doc/images)
#
# Needs Xvfb, xdotool, xwininfo and ImageMagick (import, convert).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/doc/images}
exe=$build/bin/veltravor
cli=$build/bin/veltravor-cli
[[ -x $exe ]] || { echo "no program at $exe (build it first)" >&2; exit 1; }
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
mkdir -p "$out" "$out/ru"

work=$(mktemp -d)
lab=
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work" "${lab:-}"
}
trap cleanup EXIT

# A free display number.
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export XDG_CONFIG_DIRS=$work/etc XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/veltravor" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
ini=$XDG_CONFIG_HOME/veltravor/veltravor-simulator.ini
# Where the walkthrough saves and the added graphs come from, a short path as
# the graph removal dialog shows it.
lab=$(mktemp -d /tmp/lab-XXXX)
scans=$lab/scans
mkdir -p "$scans/2026-12"

# Window helpers. The first visible window whose title matches.
# None: a message and a picture of the screen as it is (missing-TIME.png in
# the output folder), and failure, so that the caller skips its picture.
find_window() {  # title-regex [seconds]
  local id
  id=$(timeout "${2:-30}" xdotool search --sync --onlyvisible --name "$1" || true)
  id=${id%%$'\n'*}
  if [[ -z $id ]]; then
    local picture
    picture=$dir/missing-$(date +%H%M%S%N).png
    echo "no window \"$1\" (the screen is in $picture)" >&2
    import -window root "$picture"
    return 1
  fi
  echo "$id"
}
shot_window() {  # window picture
  import -window "$1" "$dir/$2.png"
  echo "$dir/$2.png"
}
# The main window's client area with whatever popup is open over it (menus
# are separate X windows).
shot_area() {
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$dir/$1.png"
  echo "$dir/$1.png"
}
# Client-area geometry in screen pixels as X, Y, WIDTH, HEIGHT (prefix P):
# xwininfo's, which stays right under a reparenting window manager.
geometry() {  # window [prefix]
  xwininfo -id "$1" | awk -v p="${2:-}" '
    /Absolute upper-left X/ { print p "X=" $NF } /Absolute upper-left Y/ { print p "Y=" $NF }
    /^ *Width:/ { print p "WIDTH=" $NF } /^ *Height:/ { print p "HEIGHT=" $NF }'
}
# Answers a question box with a key until it is gone.
answer() {  # window key
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    sleep 0.5
    xdotool key "$2"
    sleep 1
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
  done
}
focus_main() {
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
}
# The menu bar: File at 18, Device at 65 pixels from the left.
open_menu() {  # x
  xdotool mousemove --sync $((X + $1)) $((Y + 10)) click 1
  sleep 0.5
}
# File menu item n (1 = New; separators are skipped by the arrow keys).
file_item() {
  open_menu 18
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
}
# A file dialog takes a typed path and Return.
type_path() {
  sleep 1
  xdotool type --delay 5 "$1"
  xdotool key Return
  sleep 1
}
# Waits for the end of the run: the zero-position question (its id is
# printed), or the main window's caption without the running mark. At most
# 300 s.
wait_for_run() {
  local question
  for _ in $(seq 300); do
    sleep 1
    question=$(xdotool search --onlyvisible --name '^Veltravor$' 2>/dev/null | head -1 || true)
    [[ -n $question ]] && { echo "$question"; return; }
    [[ $(xdotool getwindowname "$main") == *"$running"* ]] || return 0
  done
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
  main=$(find_window '^Veltravor.*simulator' 20)
  sleep 1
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
    t_wheel='^Filter wheel$' t_editor='^Русский$' running=Running language_button=260
  else
    t_about='^О программе$' t_settings='^Настройки$' t_languages='^Выбор языка$'
    t_report='^Отчёт об импульсе' t_remove='^Выберите графики для удаления' t_carriage='^Каретка линии задержки$'
    t_wheel='^Колесо фильтров$' t_editor='^Русский$' running=Выполняется language_button=316
  fi
  start_program "$language"

  # The first scan. The carriage question over the main window, then Yes.
  local box
  if box=$(find_window '^Veltravor$' 20); then
    sleep 0.5
    shot_area walk-rollback
    answer "$box" Return
  fi
  # The roll-back holds the window (about 7 s on the built-in simulator).
  sleep 10
  focus_main
  shot_window "$main" main
  # File > New, the preset interval.
  xdotool key ctrl+n
  sleep 2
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
  xdotool key F8
  sleep 6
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
  xdotool key ctrl+s
  type_path "$scans/2026-12/first-scan.vtp"
  xdotool key ctrl+e
  type_path "$scans/2026-12/first-scan.dat"
  # The pulse report, large enough for its pulses and the filter check.
  file_item 10
  local report
  if report=$(find_window "$t_report"); then
    xdotool windowsize --sync "$report" 900 940 2>/dev/null || true
    xdotool windowmove --sync "$report" 40 5 2>/dev/null || true
    sleep 0.8
    shot_window "$report" pulse-report
  fi
  xdotool key Escape
  sleep 0.3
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
  local name
  for name in device window help; do
    xdotool key Right
    sleep 0.4
    shot_area "menu-$name"
  done
  # Help is open with its first item highlighted; the second is About program.
  xdotool key Down Return
  local about
  if about=$(find_window "$t_about"); then
    sleep 0.5
    shot_window "$about" about
  fi
  xdotool key Escape
  sleep 0.3

  # The adjustment window after a series of 100 values (its design quantity):
  # Device, then Adjustment (Down skips the disabled Stop), then Start (F8).
  open_menu 65
  xdotool key Down Down Down Return
  sleep 1
  xdotool key F8
  sleep 4
  shot_window "$main" adjustment
  # The move dialogs: a click on the carriage's, then the wheel's position.
  move_dialog() {  # x y (in the main window) title picture
    xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
    local dialog
    if dialog=$(find_window "$3"); then
      sleep 0.5
      shot_window "$dialog" "$4"
    fi
    xdotool key Escape
    sleep 0.3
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
  # translation editor of the Russian dictionary.
  eval "$(geometry "$settings" S)"
  xdotool mousemove --sync $((SX + language_button)) $((SY + 50)) click 1
  languages=$(find_window "$t_languages") || { stop_program; return 0; }
  sleep 0.5
  shot_window "$languages" language-list
  eval "$(geometry "$languages" L)"
  xdotool mousemove --sync $((LX + 30)) $((LY + 46)) click 1
  sleep 0.3
  xdotool mousemove --sync $((LX + 68)) $((LY + 12)) click 1
  if editor=$(find_window "$t_editor"); then
    sleep 0.5
    shot_window "$editor" translation-editor
  fi
  local _
  for _ in 1 2 3; do
    xdotool key Escape
    sleep 0.3
  done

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
    fi
    xdotool key Escape
    sleep 0.3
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
