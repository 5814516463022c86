// SPDX-License-Identifier: GPL-3.0-or-later
#include "Allocator.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KeepLargeBlocksMapped() {
#if defined(__GLIBC__)
  // 128 KiB is glibc's own starting value; setting it explicitly turns the
  // dynamic adjustment off.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
