// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Large blocks (a project's pixels, a run's plan, a chart's series: each some
// 100 KiB to a few MiB) are to be mapped and unmapped on their own, so that a
// closed project gives its memory back to the system. glibc otherwise raises
// its mapping threshold the first time such a block is freed and serves the
// next ones from the heap, which keeps them: the window program measured
// 3.7 MiB more resident memory from its second run on. Call once, first thing
// in main(). Does nothing on other C libraries.
void KeepLargeBlocksMapped();
