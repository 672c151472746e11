// The heap allocations of a test program, seen through its one replacement
// of the global operator new (allocation_hook.cpp). A replacement is a
// property of a whole program: only the programs that count or fail
// allocations link it (the scalelink_test_allocation_hook target), and
// nothing else in them may replace operator new.
#pragma once

namespace scalelink::test::allocation {

// Every thread's allocations since the program started.
long total();

// The calling thread's allocations from now on are counted from zero, and
// its failAt-th throws std::bad_alloc (a nothrow one gives null); 0 fails
// none. Other threads allocate as they please.
void arm(long failAt);
// Ends the calling thread's counting; its count stays readable.
void disarm();
// The calling thread's allocations counted since its last arm().
long counted();

}  // namespace scalelink::test::allocation
