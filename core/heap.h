#pragma once

// Sets the allocator up as the program runs with, first thing in main (tests
// that measure the heap set it up the same way). Messages are allocated in one
// thread and freed in another by the hundred thousand a second: a heap that
// gives memory back at every dip and takes it again faults in fresh pages all
// the time. It grows in steps of 16 MiB and keeps up to 64 MiB of free room.
// No thread takes heap in ahead of its first data: measured on 2 and 8 cores,
// a warm-up gained the roads nothing beyond the noise and cost each idle device
// its size.
void setUpHeap();
