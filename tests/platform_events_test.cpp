// The POSIX auto-reset event's timed wait, on which a stop's bound rests: it gives
// up after its time (including times that carry into the next second), takes a
// signal given before or during the wait, and resets the event when it does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace {
using Clock = std::chrono::steady_clock;

long waited_ms(PfEvent event, uint32_t limit, bool* signalled) {
    Clock::time_point begin = Clock::now();
    *signalled = pf_event_wait_for(event, limit);
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
}

TEST(PlatformEvents, TimedWaitGivesUpAfterItsTime) {
    PfEvent event = pf_event_create();
    ASSERT_NE(event, nullptr);
    for (uint32_t limit : {0u, 30u, 999u, 1250u}) {
        bool signalled = true;
        long took = waited_ms(event, limit, &signalled);
        EXPECT_FALSE(signalled) << limit;
        EXPECT_GE(took, static_cast<long>(limit)) << limit;
        EXPECT_LT(took, static_cast<long>(limit) + 2000) << limit;
    }
}

TEST(PlatformEvents, TimedWaitTakesASignalAndResetsTheEvent) {
    PfEvent event = pf_event_create();
    ASSERT_NE(event, nullptr);
    bool signalled = false;
    pf_event_signal(event);
    EXPECT_LT(waited_ms(event, 5000, &signalled), 2000);
    EXPECT_TRUE(signalled);
    waited_ms(event, 20, &signalled);
    EXPECT_FALSE(signalled) << "the signal was not consumed";

    std::thread signaller([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pf_event_signal(event);
    });
    long took = waited_ms(event, 10000, &signalled);
    signaller.join();
    EXPECT_TRUE(signalled);
    EXPECT_GE(took, 40);
    EXPECT_LT(took, 5000);
}
} // namespace
