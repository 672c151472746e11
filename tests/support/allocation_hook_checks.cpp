// The allocation hook itself: a hook that counted nothing would let every
// allocation-failure case pass without failing a single allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "support/allocation_hook.h"

namespace scalelink::test::allocation {
namespace {

// Whether an allocation succeeded; explicit calls, because a new-expression
// whose result goes unused may be elided.
bool allocates() {
    try {
        ::operator delete(::operator new(8));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The assertions come after disarm(), so that their own allocations are
// neither counted nor failed.
TEST(AllocationHook, FailsExactlyTheArmedThreadsNthAllocation) {
    arm(3);
    const bool made[] = {allocates(), allocates(), allocates(), allocates()};
    void* nothrow = ::operator new(8, std::nothrow);
    disarm();
    EXPECT_TRUE(made[0] && made[1] && !made[2] && made[3]) << "only the third may fail";
    EXPECT_NE(nothrow, nullptr);
    ::operator delete(nothrow);
    EXPECT_EQ(counted(), 5);
    EXPECT_TRUE(allocates());
    EXPECT_EQ(counted(), 5) << "counted after disarm()";

    arm(1);
    void* failed = ::operator new[](8, std::nothrow);
    disarm();
    EXPECT_EQ(failed, nullptr) << "a nothrow allocation that fails gives null";
}

TEST(AllocationHook, OtherThreadsAreCountedInTheTotalOnly) {
    std::atomic<int> step{0};
    std::thread other([&] {
        while (step.load() != 1) std::this_thread::yield();
        (void)allocates();
        step.store(2);
    });
    const long before = total();
    arm(1);
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
    disarm();
    other.join();
    EXPECT_EQ(counted(), 0) << "the other thread's allocation counted as this one's";
    EXPECT_EQ(total() - before, 1);
}

}  // namespace
}  // namespace scalelink::test::allocation
