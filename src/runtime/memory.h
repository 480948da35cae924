#pragma once
// How the process keeps the memory it frees. Replies are read into buffers of a few hundred kB,
// made and freed by the thousand during an export; a crawl of a long listing page frees a hundred
// megabytes at its end.

namespace luxi::runtime {

// Freed buffers stay in the process for the next reply instead of going back to the system and
// coming back page by page (on a virtual machine each page fault costs more than reading the
// page's bytes). Only blocks of several megabytes get memory of their own. Once, before the first
// reply; any thread.
void keepFreedBuffersForReuse();

// What freed memory the process holds goes back to the system: after a crawl, whose pages and
// lists are freed by its end.
void giveBackFreedMemory();

}  // namespace luxi::runtime
