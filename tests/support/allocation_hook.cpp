// The one replacement of the global operator new of the test programs that
// link it: each allocation is counted for the program, and for the calling
// thread while it is armed, where the chosen one fails.
#include "support/allocation_hook.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace scalelink::test::allocation {
namespace {

constinit std::atomic<long> everyThread{0};
constinit thread_local bool armed = false;
constinit thread_local long thisThread = 0;
constinit thread_local long failAt = 0;

// Counts the allocation; false when it is the one to fail.
bool admit() {
    everyThread.fetch_add(1, std::memory_order_relaxed);
    return !(armed && ++thisThread == failAt);
}

}  // namespace

long total() {
    return everyThread.load(std::memory_order_relaxed);
}
void arm(long n) {
    thisThread = 0;
    failAt = n;
    armed = true;
}
void disarm() {
    armed = false;
}
long counted() {
    return thisThread;
}

}  // namespace scalelink::test::allocation

namespace {

void* allocate(std::size_t n) {
    if (!scalelink::test::allocation::admit()) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* allocateOrNull(std::size_t n) noexcept {
    if (!scalelink::test::allocation::admit()) return nullptr;
    return std::malloc(n ? n : 1);
}

}  // namespace

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocateOrNull(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocateOrNull(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
