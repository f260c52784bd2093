// The POSIX event's timed wait, on which the bound of a stop rests: it gives up
// after its time (also one that carries into the next second), and takes a signal
// given before or during the wait, resetting the event.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"

TEST(PlatformEvents, TimedWait) {
    using namespace std::chrono;
    // Events last as long as the process, as the player's do.
    static PfEvent event = pf_event_create();
    ASSERT_NE(event, nullptr);
    for (uint32_t limit : {30u, 1250u}) {
        steady_clock::time_point begin = steady_clock::now();
        EXPECT_FALSE(pf_event_wait_for(event, limit));
        long took =
            static_cast<long>(duration_cast<milliseconds>(steady_clock::now() - begin).count());
        EXPECT_GE(took, static_cast<long>(limit));
        EXPECT_LT(took, static_cast<long>(limit) + 2000);
    }
    pf_event_signal(event);
    EXPECT_TRUE(pf_event_wait_for(event, 5000));
    EXPECT_FALSE(pf_event_wait_for(event, 20)) << "the signal was not consumed";
    std::thread signaller([] {
        std::this_thread::sleep_for(milliseconds(50));
        pf_event_signal(event);
    });
    EXPECT_TRUE(pf_event_wait_for(event, 10000));
    signaller.join();
}
