#include "runtime/memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace luxi::runtime {

void keepFreedBuffersForReuse() {
#ifdef __GLIBC__
  // Above this a block is mapped on its own and unmapped when freed: a 100,000-item page is, a
  // reply or a picture is not.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  // Freed memory at the heap's top goes back only beyond this much.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void giveBackFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace luxi::runtime
