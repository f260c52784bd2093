// The services the playback thread takes from its platform: a detached thread, an
// auto-reset event (untimed and timed waits), the embedded resource, a RIFF reader
// over memory and a wave output device with a completion callback per buffer, which
// tells how far it has played.
// Windows supplies them from KERNEL32 and WINMM, Linux from platform/posix.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define PF_CALLBACK __stdcall
#else
#define PF_CALLBACK
#endif

// Threads and events.

typedef void (*PfThreadBody)(uint32_t arg);
// Runs body(arg) on a new thread that is never joined; false when none could be started.
bool pf_thread_start(PfThreadBody body, uint32_t arg);

typedef struct PfEventRec* PfEvent;
// An auto-reset event, not signalled, that lasts as long as the process; null when
// none could be made.
PfEvent pf_event_create();
void pf_event_signal(PfEvent event);
// Waits without a time limit until the event is signalled, and resets it.
void pf_event_wait(PfEvent event);
// Waits at most `milliseconds` for the event; true (and reset) when it was signalled.
bool pf_event_wait_for(PfEvent event, uint32_t milliseconds);

// The resource of the given type name and identifier in the executable `module`
// (its own module handle; ignored on Linux, where the executable has one table).
// Returns its bytes and stores its size, or returns null when there is none.
const uint8_t* pf_resource_load(void* module, const char* type, uint32_t id, uint32_t* size);

// RIFF reader over a read-only memory buffer.

#define RIFF_FOURCC(a, b, c, d)                                                                    \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) |     \
     ((uint32_t)(uint8_t)(d) << 24))

// A chunk as descend finds it; the layout of the Win32 MMCKINFO. For "RIFF" and
// "LIST" chunks `data_offset` is the offset of the form type, which `size` includes.
struct RiffChunk {
    uint32_t id;
    uint32_t size;
    uint32_t form;
    uint32_t data_offset;
    uint32_t flags;
};

enum { RIFF_FIND_CHUNK = 0x10, RIFF_FIND_RIFF = 0x20, RIFF_FIND_LIST = 0x40 };
enum { RIFF_SEEK_SET = 0, RIFF_SEEK_CUR = 1, RIFF_SEEK_END = 2 };

typedef struct RiffFileRec* RiffFile;
// Opens `length` bytes at `buffer` (which must outlive the file); null on failure.
RiffFile riff_open(const uint8_t* buffer, uint32_t length);
// From the current position, within `parent` when given, finds the next chunk
// (flags 0), the chunk with `chunk->id` (RIFF_FIND_CHUNK), or the "RIFF" or "LIST"
// chunk with form `chunk->form`; fills `chunk` and stands at the start of its
// contents. Returns 0 on success, non-zero when there is no such chunk.
uint32_t riff_descend(RiffFile file, RiffChunk* chunk, const RiffChunk* parent, uint32_t flags);
// Stands after the chunk (and its pad byte). Returns 0 on success.
uint32_t riff_ascend(RiffFile file, RiffChunk* chunk);
// Copies up to n bytes from the current position; returns the bytes copied, -1 on error.
int32_t riff_read(RiffFile file, void* dst, int32_t n);
// Moves to offset from the start, the current position or the end; returns the new
// position, or -1 (not moving) when it would lie outside the buffer.
int32_t riff_seek(RiffFile file, int32_t offset, int32_t origin);
void riff_close(RiffFile file);

// Wave output.

// The format record of a WAVE "fmt " chunk; the layout of the Win32 WAVEFORMATEX.
#pragma pack(push, 1)
struct WaveFormat {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t sample_rate;
    uint32_t byte_rate;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint16_t extra_size;
};
#pragma pack(pop)

enum { WAVE_FORMAT_PCM_TAG = 1, WAVE_FORMAT_FLOAT_TAG = 3 };

// A play buffer; the layout of the Win32 WAVEHDR. Only `data` and `length` are the
// caller's; the device keeps the rest.
struct WaveHeader {
    uint8_t* data;
    uint32_t length;
    uint32_t bytes_recorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
    WaveHeader* next;
    uintptr_t reserved;
};

// The callback's message when a queued buffer has finished (the Win32 WOM_DONE).
enum { WAVE_DONE = 957 };

typedef struct WaveDeviceRec* WaveDevice;
typedef void(PF_CALLBACK* WaveCallback)(WaveDevice device, uint32_t message, uintptr_t instance,
                                        uintptr_t param1, uintptr_t param2);

// Opens the default output for `format`; `callback` gets WAVE_DONE with the header
// as param1 once per queued buffer, on a thread of the device, and may only signal
// an event. Each call returns 0 on success; `*device` is set only on success.
uint32_t wave_open(WaveDevice* device, const WaveFormat* format, WaveCallback callback,
                   uintptr_t instance);
// Preparing a prepared buffer is harmless.
uint32_t wave_prepare(WaveDevice device, WaveHeader* header);
// Fails while the buffer is queued.
uint32_t wave_unprepare(WaveDevice device, WaveHeader* header);
// Queues a prepared buffer behind the ones queued before; queued buffers play without a gap.
uint32_t wave_write(WaveDevice device, WaveHeader* header);
// The device's progress through the buffers queued since it was opened or last reset,
// in bytes counted along them in the order queued, modulo 2^32: the first `*played`
// have been heard (at least); from `*writable` on the buffers' memory is not taken yet,
// nor will be for at least 10 ms, so that what is written there from now is what plays.
// `format` is the one the device was opened with. Returns 0 on success.
uint32_t wave_position(WaveDevice device, const WaveFormat* format, uint32_t* played,
                       uint32_t* writable);
// The device's own count of the bytes played, as wave_position counts them: the sound
// being heard now, as near as the device tells (`*played` there may be held back to be
// sure it has been heard). Returns 0 on success.
uint32_t wave_heard(WaveDevice device, const WaveFormat* format, uint32_t* heard);
// Stops the sound and returns every queued buffer as finished before returning; it
// waits as long as the device takes, which may be for ever when it stops answering.
uint32_t wave_reset(WaveDevice device);
// Fails while buffers are queued.
uint32_t wave_close(WaveDevice device);
