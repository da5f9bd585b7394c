#include "common/memory.hpp"

#include <malloc.h>

namespace pairsweep {

namespace {

constexpr int separately_mapped_from = 1 << 20;
// Free memory at a heap's top is given back past this; explicit releases do the rest.
constexpr int kept_at_heap_top = 32 << 20;

}  // namespace

void configure_allocator() {
  mallopt(M_MMAP_THRESHOLD, separately_mapped_from);
  mallopt(M_TRIM_THRESHOLD, kept_at_heap_top);
}

void release_free_memory() { malloc_trim(0); }

}  // namespace pairsweep
