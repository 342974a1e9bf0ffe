/*
 * Tunes glibc's malloc; setting either value also stops its mmap threshold from adapting.
 */
#include "core/heap.h"

#include <malloc.h>

void setUpHeap()
{
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}
