// Threads and auto-reset events (waited on without or with a time limit, on the
// monotonic clock), on POSIX threads.
#include "platform/platform.h"

#include <pthread.h>
#include <stdlib.h>
#include <time.h>

// An auto-reset event: pf_event_signal sets signalled, and the wait that returns with it clears
// it. So one signal releases at most one waiter, and signals sent while nobody waits merge into
// one.
struct PfEventRec {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    bool signalled;
};

namespace {
struct ThreadStart {
    PfThreadBody body;
    uint32_t arg;
};

void* run_thread(void* p) {
    // The start block is copied out before it is freed, so the body runs with no heap block left
    // to release.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    free(p);
    start.body(start.arg);
    return nullptr;
}
} // namespace

bool pf_thread_start(PfThreadBody body, uint32_t arg) {
    ThreadStart* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
    if (!start) return false;
    start->body = body;
    start->arg = arg;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached: nothing joins these threads, so their resources are returned when the body
    // returns.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool ok = pthread_create(&thread, &attr, run_thread, start) == 0;
    pthread_attr_destroy(&attr);
    // The thread never started, so the block is freed here; on success run_thread frees it.
    if (!ok) free(start);
    return ok;
}

PfEvent pf_event_create() {
    PfEvent event = static_cast<PfEvent>(malloc(sizeof(PfEventRec)));
    if (!event) return nullptr;
    pthread_mutex_init(&event->lock, nullptr);
    // Timed waits count on the monotonic clock, which no clock setting moves.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&event->cond, &attr);
    pthread_condattr_destroy(&attr);
    event->signalled = false;
    return event;
}

void pf_event_signal(PfEvent event) {
    pthread_mutex_lock(&event->lock);
    event->signalled = true;
    pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->lock);
}

void pf_event_wait(PfEvent event) {
    pthread_mutex_lock(&event->lock);
    // Looping covers spurious wakeups and another waiter that cleared the flag first.
    while (!event->signalled)
        pthread_cond_wait(&event->cond, &event->lock);
    event->signalled = false;
    pthread_mutex_unlock(&event->lock);
}

bool pf_event_wait_for(PfEvent event, uint32_t milliseconds) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Example: 1500 ms from tv_nsec 700000000 gives one more second and tv_nsec 1200000000, which
    // the carry below turns into two seconds and 200000000.
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&event->lock);
    // Any answer but a wakeup (the time is up, or an error) ends the wait.
    while (!event->signalled &&
           pthread_cond_timedwait(&event->cond, &event->lock, &deadline) == 0) {
    }
    // The flag is read after the loop, so a signal that lands at the deadline still counts; it is
    // cleared just as in the untimed wait.
    bool signalled = event->signalled;
    event->signalled = false;
    pthread_mutex_unlock(&event->lock);
    return signalled;
}
