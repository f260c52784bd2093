// Threads, auto-reset events and sleeping on POSIX threads.
#include "platform/platform.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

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
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool ok = pthread_create(&thread, &attr, run_thread, start) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) free(start);
    return ok;
}

PfEvent pf_event_create() {
    PfEvent event = static_cast<PfEvent>(malloc(sizeof(PfEventRec)));
    if (!event) return nullptr;
    pthread_mutex_init(&event->lock, nullptr);
    pthread_cond_init(&event->cond, nullptr);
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
    while (!event->signalled)
        pthread_cond_wait(&event->cond, &event->lock);
    event->signalled = false;
    pthread_mutex_unlock(&event->lock);
}

void pf_event_close(PfEvent event) {
    if (!event) return;
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->lock);
    free(event);
}

void pf_sleep(uint32_t milliseconds) {
    timespec left = {static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
