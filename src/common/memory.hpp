#pragma once

namespace pairsweep {

// The C allocator keeps memory that the program has freed, for reuse, and
// after a scan that is hundreds of megabytes spread over every thread's heap.

// Once, at start-up: blocks of a megabyte or more are mapped on their own, so
// that a large answer's text goes back to the system as soon as it is freed,
// whichever thread frees it.
void configure_allocator();

// Gives the free memory of every heap back to the system: after a scan, whose
// records have just been freed together.
void release_free_memory();

}  // namespace pairsweep
