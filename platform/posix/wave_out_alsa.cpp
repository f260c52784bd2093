// Wave output on ALSA's "default" PCM. A writer thread feeds the queued buffers to
// the device one period at a time (a reset takes effect within about a period) and
// reports each buffer as finished once the device has taken all of its frames; after
// each write it asks the device how much is still to play, for wave_position. A lost
// device is opened again about once a second; meanwhile the buffers keep time.
#include "platform/platform.h"

#include <alsa/asoundlib.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

namespace {
enum : uint32_t { done_flag = 1, prepared_flag = 2, queued_flag = 0x10 };
enum : uint32_t {
    error_general = 1,
    error_no_memory = 7,
    error_bad_format = 32,
    error_still_playing = 33,
    error_unprepared = 34
};
// Device latency asked of ALSA; its period (about a quarter of it) bounds a reset.
const unsigned latency_us = 200000;
const uint64_t reopen_interval_ns = 1000000000u;
} // namespace

struct WaveDeviceRec {
    // The device and what it is opened with; the writer's alone once it runs. Null
    // while the device is lost.
    snd_pcm_t* pcm;
    snd_pcm_format_t sample_format;
    uint32_t channels;
    uint32_t rate;
    snd_pcm_uframes_t period_frames;
    snd_pcm_uframes_t buffer_frames;
    uint64_t next_open_ns;
    WaveCallback callback;
    uintptr_t instance;
    uint32_t frame_bytes;
    pthread_t writer;
    pthread_mutex_t lock;
    pthread_cond_t wake;
    pthread_cond_t reset_done;
    WaveHeader* head;
    WaveHeader* tail;
    uint32_t head_written;
    // Bytes along the queue since the opening or the reset, modulo 2^32: handed to the
    // device, handed or being handed, and heard as of played_ns.
    uint32_t taken;
    uint32_t claimed;
    uint32_t played;
    uint64_t played_ns;
    bool reset_pending;
    bool closing;
};

namespace {
bool alsa_format(const WaveFormat* f, snd_pcm_format_t* out) {
    if (f->channels == 0 || f->sample_rate == 0) return false;
    if (f->format_tag == WAVE_FORMAT_PCM_TAG) {
        switch (f->bits_per_sample) {
        case 8:
            *out = SND_PCM_FORMAT_U8;
            break;
        case 16:
            *out = SND_PCM_FORMAT_S16_LE;
            break;
        case 24:
            *out = SND_PCM_FORMAT_S24_3LE;
            break;
        case 32:
            *out = SND_PCM_FORMAT_S32_LE;
            break;
        default:
            return false;
        }
    } else if (f->format_tag == WAVE_FORMAT_FLOAT_TAG && f->bits_per_sample == 32) {
        *out = SND_PCM_FORMAT_FLOAT_LE;
    } else {
        return false;
    }
    return f->block_align == f->channels * (f->bits_per_sample / 8);
}

// Takes the first queued buffer off the queue and reports it; called and returns locked.
void finish_head(WaveDeviceRec* d) {
    WaveHeader* h = d->head;
    d->head = h->next;
    if (!d->head) d->tail = nullptr;
    d->head_written = 0;
    h->next = nullptr;
    h->flags = (h->flags & ~queued_flag) | done_flag;
    pthread_mutex_unlock(&d->lock);
    d->callback(d, WAVE_DONE, d->instance, reinterpret_cast<uintptr_t>(h), 0);
    pthread_mutex_lock(&d->lock);
}

void sleep_frames(uint32_t frames, uint32_t rate) {
    uint64_t ns = static_cast<uint64_t>(frames) * 1000000000u / rate;
    timespec t = {static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    nanosleep(&t, nullptr);
}

uint64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// Opens the device with the format in `d` and stores its period; returns 0 or an error.
uint32_t open_pcm(WaveDeviceRec* d) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return error_general;
    snd_pcm_uframes_t buffer_frames = 0;
    snd_pcm_uframes_t period_frames = 0;
    if (snd_pcm_set_params(pcm, d->sample_format, SND_PCM_ACCESS_RW_INTERLEAVED, d->channels,
                           d->rate, 1, latency_us) < 0 ||
        snd_pcm_get_params(pcm, &buffer_frames, &period_frames) < 0 || period_frames == 0) {
        snd_pcm_close(pcm);
        return error_bad_format;
    }
    d->pcm = pcm;
    d->period_frames = period_frames;
    d->buffer_frames = buffer_frames;
    return 0;
}

// Writes up to one period of the first queued buffer; returns the frames the device
// took. While the device is lost the frames pass at the pace of their sound, so the
// buffers still cycle in order, and every reopen_interval_ns it is tried again.
uint32_t write_period(WaveDeviceRec* d, const uint8_t* src, uint32_t frames) {
    if (d->pcm) {
        snd_pcm_sframes_t n = snd_pcm_writei(d->pcm, src, frames);
        if (n >= 0) return static_cast<uint32_t>(n);
        if (n == -EAGAIN) {
            // An error in the wait (an underrun, a device gone) counts as one in the write.
            int waited =
                snd_pcm_wait(d->pcm, static_cast<int>(d->period_frames * 1000 / d->rate + 1));
            if (waited >= 0) return 0;
            n = waited;
        }
        if (snd_pcm_recover(d->pcm, static_cast<int>(n), 1) == 0) return 0;
        snd_pcm_close(d->pcm);
        d->pcm = nullptr;
        d->next_open_ns = monotonic_ns() + reopen_interval_ns;
    } else if (monotonic_ns() >= d->next_open_ns) {
        d->next_open_ns = monotonic_ns() + reopen_interval_ns;
        if (open_pcm(d) == 0) return 0;
    }
    sleep_frames(frames, d->rate);
    return frames;
}

// The frames the device has taken but not yet played; none while it is lost.
uint32_t frames_to_play(WaveDeviceRec* d) {
    snd_pcm_sframes_t delay = 0;
    if (!d->pcm || snd_pcm_delay(d->pcm, &delay) < 0 || delay < 0) return 0;
    return static_cast<uint32_t>(delay);
}

void* writer_main(void* p) {
    WaveDeviceRec* d = static_cast<WaveDeviceRec*>(p);
    pthread_mutex_lock(&d->lock);
    for (;;) {
        if (d->reset_pending) {
            pthread_mutex_unlock(&d->lock);
            if (d->pcm) {
                snd_pcm_drop(d->pcm);
                snd_pcm_prepare(d->pcm);
            }
            pthread_mutex_lock(&d->lock);
            while (d->head)
                finish_head(d);
            d->taken = d->claimed = d->played = 0;
            d->reset_pending = false;
            pthread_cond_broadcast(&d->reset_done);
            continue;
        }
        if (d->closing) break;
        if (!d->head) {
            pthread_cond_wait(&d->wake, &d->lock);
            continue;
        }
        WaveHeader* h = d->head;
        uint32_t frames_left = (h->length - d->head_written) / d->frame_bytes;
        if (frames_left == 0) {
            finish_head(d);
            continue;
        }
        uint32_t frames =
            frames_left < d->period_frames ? frames_left : static_cast<uint32_t>(d->period_frames);
        const uint8_t* src = h->data + d->head_written;
        d->claimed = d->taken + frames * d->frame_bytes;
        pthread_mutex_unlock(&d->lock);
        uint32_t taken = write_period(d, src, frames);
        uint32_t unplayed = frames_to_play(d);
        pthread_mutex_lock(&d->lock);
        d->head_written += taken * d->frame_bytes;
        d->taken += taken * d->frame_bytes;
        d->claimed = d->taken;
        // The count never goes back, not even for a delay that says more than was taken.
        uint32_t played = d->taken - unplayed * d->frame_bytes;
        if (static_cast<int32_t>(played - d->played) > 0) d->played = played;
        d->played_ns = monotonic_ns();
    }
    pthread_mutex_unlock(&d->lock);
    return nullptr;
}
} // namespace

uint32_t wave_open(WaveDevice* device, const WaveFormat* format, WaveCallback callback,
                   uintptr_t instance) {
    snd_pcm_format_t sample_format;
    if (!alsa_format(format, &sample_format)) return error_bad_format;
    WaveDeviceRec* d = static_cast<WaveDeviceRec*>(calloc(1, sizeof(WaveDeviceRec)));
    if (!d) return error_no_memory;
    d->sample_format = sample_format;
    d->channels = format->channels;
    d->rate = format->sample_rate;
    uint32_t opened = open_pcm(d);
    if (opened != 0) {
        free(d);
        return opened;
    }
    d->callback = callback;
    d->instance = instance;
    d->frame_bytes = format->block_align;
    pthread_mutex_init(&d->lock, nullptr);
    pthread_cond_init(&d->wake, nullptr);
    pthread_cond_init(&d->reset_done, nullptr);
    if (pthread_create(&d->writer, nullptr, writer_main, d) != 0) {
        snd_pcm_close(d->pcm);
        free(d);
        return error_no_memory;
    }
    *device = d;
    return 0;
}

uint32_t wave_prepare(WaveDevice d, WaveHeader* header) {
    pthread_mutex_lock(&d->lock);
    header->flags |= prepared_flag;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

uint32_t wave_unprepare(WaveDevice d, WaveHeader* header) {
    pthread_mutex_lock(&d->lock);
    uint32_t result = error_still_playing;
    if (!(header->flags & queued_flag)) {
        header->flags &= ~prepared_flag;
        result = 0;
    }
    pthread_mutex_unlock(&d->lock);
    return result;
}

uint32_t wave_write(WaveDevice d, WaveHeader* header) {
    pthread_mutex_lock(&d->lock);
    uint32_t result = 0;
    if (!(header->flags & prepared_flag)) {
        result = error_unprepared;
    } else if (header->flags & queued_flag) {
        result = error_still_playing;
    } else {
        header->flags = (header->flags & ~done_flag) | queued_flag;
        header->next = nullptr;
        if (d->tail)
            d->tail->next = header;
        else
            d->head = header;
        d->tail = header;
        pthread_cond_signal(&d->wake);
    }
    pthread_mutex_unlock(&d->lock);
    return result;
}

uint32_t wave_position(WaveDevice d, const WaveFormat*, uint32_t* played, uint32_t* writable) {
    pthread_mutex_lock(&d->lock);
    // The device has played on since it was last asked, but never past what it took.
    uint64_t since_ns = monotonic_ns() - d->played_ns;
    if (since_ns > 1000000000u) since_ns = 1000000000u;
    uint64_t on = since_ns * d->rate / 1000000000u * d->frame_bytes;
    uint32_t ahead = d->taken - d->played;
    *played = d->played + (on < ahead ? static_cast<uint32_t>(on) : ahead);
    // The writer takes a period at a time, and without waiting only until the device's
    // buffer is full; one period beyond both is not taken before a period has played.
    uint32_t limit = *played + static_cast<uint32_t>(d->buffer_frames) * d->frame_bytes;
    uint32_t from = static_cast<int32_t>(limit - d->claimed) > 0 ? limit : d->claimed;
    *writable = from + static_cast<uint32_t>(d->period_frames) * d->frame_bytes;
    pthread_mutex_unlock(&d->lock);
    return 0;
}

uint32_t wave_heard(WaveDevice d, const WaveFormat* format, uint32_t* heard) {
    uint32_t writable;
    return wave_position(d, format, heard, &writable);
}

uint32_t wave_reset(WaveDevice d) {
    pthread_mutex_lock(&d->lock);
    d->reset_pending = true;
    pthread_cond_signal(&d->wake);
    while (d->reset_pending)
        pthread_cond_wait(&d->reset_done, &d->lock);
    pthread_mutex_unlock(&d->lock);
    return 0;
}

uint32_t wave_close(WaveDevice d) {
    pthread_mutex_lock(&d->lock);
    bool busy = d->head != nullptr;
    if (!busy) {
        d->closing = true;
        pthread_cond_signal(&d->wake);
    }
    pthread_mutex_unlock(&d->lock);
    if (busy) return error_still_playing;
    pthread_join(d->writer, nullptr);
    if (d->pcm) snd_pcm_close(d->pcm);
    pthread_cond_destroy(&d->reset_done);
    pthread_cond_destroy(&d->wake);
    pthread_mutex_destroy(&d->lock);
    free(d);
    return 0;
}
