// Settings of the programs' allocator, jemalloc, which reads this variable
// at its start (vlaw_program links it into every program).
//
// One arena for all threads, whose caches still serve each thread on its
// own: an arena per thread left the index pass's six threads each faulting
// in fresh pages of their own, twice the page faults and a third slower
// than the C library's allocator, and a document server with a thread per
// connection would hold as many arenas' worth of memory.
extern "C" {
const char* malloc_conf = "narenas:1";
}
