#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every test (the core's and the windows', offscreen) and the programs they
# drive, built with the address, leak and undefined-behaviour sanitizers, then
# run. Fails on any test failure or sanitizer report; a leak is a report. The
# window tests suppress only what system libraries leak
# (tests/lsan-system-libraries.supp, each entry with its reason).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SANITIZE_BUILD:-build-asan}
cmake -S . -B "$build" -DVELTRAVOR_SANITIZE=ON -DVELTRAVOR_BENCH=OFF -DVELTRAVOR_WERROR=ON >/dev/null
cmake --build "$build" -j2
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j2
