// The playback thread's platform services on Windows, straight from KERNEL32
// (threads, events, resources) and WINMM (the memory-file reader with the
// "MEM " procedure, and wave output on the wave mapper with a callback function).
#include "platform/platform.h"

#include <windows.h>
#include <mmsystem.h>

#include <stddef.h>

// The riff_ functions hand RiffChunk pointers straight to mmioDescend and mmioAscend, so the
// shared type must match MMCKINFO in size and in where the data offset lies.
static_assert(sizeof(RiffChunk) == sizeof(MMCKINFO) &&
                  offsetof(RiffChunk, data_offset) == offsetof(MMCKINFO, dwDataOffset),
              "RiffChunk must have the layout of MMCKINFO");
// wave_open passes the WaveFormat to waveOutOpen as a WAVEFORMATEX; 18 bytes is that structure's
// packed size, cbSize included.
static_assert(sizeof(WaveFormat) == 18 && sizeof(WaveFormat) == sizeof(WAVEFORMATEX),
              "WaveFormat must have the layout of WAVEFORMATEX");
// Headers are cast to WAVEHDR for prepare, write and unprepare, and the driver sets dwFlags and
// uses lpNext, so those offsets must agree.
static_assert(sizeof(WaveHeader) == sizeof(WAVEHDR) &&
                  offsetof(WaveHeader, flags) == offsetof(WAVEHDR, dwFlags) &&
                  offsetof(WaveHeader, next) == offsetof(WAVEHDR, lpNext),
              "WaveHeader must have the layout of WAVEHDR");

namespace {
// The position the wave output tells may run ahead of the sound (Wine's over
// PulseAudio by about 220 ms), and it copies from the queued buffers some tens of ms
// ahead of that position; how far, it does not tell. These bound both with a margin.
const uint32_t sound_lag_ms = 300;
const uint32_t take_ahead_ms = 60;

// CreateThread passes a single pointer, so the body and its argument travel to the new thread
// together in one GMEM_FIXED block.
struct ThreadStart {
    PfThreadBody body;
    uint32_t arg;
};

// Windows does not promise the 16-byte stack alignment GCC's SSE code expects.
__attribute__((force_align_arg_pointer)) DWORD WINAPI run_thread(void* p) {
    // The thread copies the block before freeing it itself; pf_thread_start frees it only when
    // CreateThread fails, so each block is freed exactly once.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    GlobalFree(p);
    start.body(start.arg);
    return 0;
}
} // namespace

bool pf_thread_start(PfThreadBody body, uint32_t arg) {
    ThreadStart* start = static_cast<ThreadStart*>(GlobalAlloc(GMEM_FIXED, sizeof(ThreadStart)));
    if (!start) return false;
    start->body = body;
    start->arg = arg;
    DWORD id;
    HANDLE thread = CreateThread(nullptr, 0, run_thread, start, 0, &id);
    if (!thread) {
        GlobalFree(start);
        return false;
    }
    // The handle is closed at once: the thread keeps running, and nothing waits on it or joins it.
    CloseHandle(thread);
    return true;
}

PfEvent pf_event_create() {
    // Auto-reset and initially unsignalled: one signal releases one wait and is consumed by it.
    return reinterpret_cast<PfEvent>(CreateEventA(nullptr, FALSE, FALSE, nullptr));
}
void pf_event_signal(PfEvent event) {
    SetEvent(reinterpret_cast<HANDLE>(event));
}
void pf_event_wait(PfEvent event) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(event), INFINITE);
}
bool pf_event_wait_for(PfEvent event, uint32_t milliseconds) {
    // A timeout and a failed wait both give false.
    return WaitForSingleObject(reinterpret_cast<HANDLE>(event), milliseconds) == WAIT_OBJECT_0;
}

const uint8_t* pf_resource_load(void* module, const char* type, uint32_t id, uint32_t* size) {
    HMODULE instance = static_cast<HMODULE>(module);
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), type);
    if (!found) return nullptr;
    *size = SizeofResource(instance, found);
    HGLOBAL loaded = LoadResource(instance, found);
    return loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
}

RiffFile riff_open(const uint8_t* buffer, uint32_t length) {
    MMIOINFO info = {};
    info.fccIOProc = FOURCC_MEM;
    // The MEM procedure reads the caller's buffer in place rather than a copy, so the buffer must
    // stay valid until riff_close.
    info.pchBuffer = reinterpret_cast<HPSTR>(const_cast<uint8_t*>(buffer));
    info.cchBuffer = static_cast<LONG>(length);
    return reinterpret_cast<RiffFile>(mmioOpenA(nullptr, &info, MMIO_READ));
}

uint32_t riff_descend(RiffFile file, RiffChunk* chunk, const RiffChunk* parent, uint32_t flags) {
    return mmioDescend(reinterpret_cast<HMMIO>(file), reinterpret_cast<MMCKINFO*>(chunk),
                       reinterpret_cast<const MMCKINFO*>(parent), flags);
}

uint32_t riff_ascend(RiffFile file, RiffChunk* chunk) {
    return mmioAscend(reinterpret_cast<HMMIO>(file), reinterpret_cast<MMCKINFO*>(chunk), 0);
}

int32_t riff_read(RiffFile file, void* dst, int32_t n) {
    return mmioRead(reinterpret_cast<HMMIO>(file), static_cast<HPSTR>(dst), n);
}

int32_t riff_seek(RiffFile file, int32_t offset, int32_t origin) {
    return mmioSeek(reinterpret_cast<HMMIO>(file), offset, origin);
}

void riff_close(RiffFile file) {
    mmioClose(reinterpret_cast<HMMIO>(file), 0);
}

uint32_t wave_open(WaveDevice* device, const WaveFormat* format, WaveCallback callback,
                   uintptr_t instance) {
    HWAVEOUT handle = nullptr;
    MMRESULT result = waveOutOpen(
        &handle, WAVE_MAPPER, reinterpret_cast<const WAVEFORMATEX*>(format),
        reinterpret_cast<DWORD_PTR>(callback), instance, CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
    // The device is stored only on success; on failure *device is left untouched and the MMRESULT
    // is returned to the caller.
    if (result == MMSYSERR_NOERROR) *device = reinterpret_cast<WaveDevice>(handle);
    return result;
}

uint32_t wave_prepare(WaveDevice device, WaveHeader* header) {
    return waveOutPrepareHeader(reinterpret_cast<HWAVEOUT>(device),
                                reinterpret_cast<WAVEHDR*>(header), sizeof(WAVEHDR));
}

uint32_t wave_unprepare(WaveDevice device, WaveHeader* header) {
    return waveOutUnprepareHeader(reinterpret_cast<HWAVEOUT>(device),
                                  reinterpret_cast<WAVEHDR*>(header), sizeof(WAVEHDR));
}

uint32_t wave_write(WaveDevice device, WaveHeader* header) {
    return waveOutWrite(reinterpret_cast<HWAVEOUT>(device), reinterpret_cast<WAVEHDR*>(header),
                        sizeof(WAVEHDR));
}

// The format is not needed here, since the position is requested directly in bytes.
uint32_t wave_heard(WaveDevice device, const WaveFormat*, uint32_t* heard) {
    MMTIME time = {};
    time.wType = TIME_BYTES;
    MMRESULT result = waveOutGetPosition(reinterpret_cast<HWAVEOUT>(device), &time, sizeof time);
    if (result != MMSYSERR_NOERROR) return result;
    // A driver may answer in a format other than the one requested, and then no byte count is
    // available.
    if (time.wType != TIME_BYTES) return MMSYSERR_NOTSUPPORTED;
    *heard = time.u.cb;
    return MMSYSERR_NOERROR;
}

uint32_t wave_position(WaveDevice device, const WaveFormat* format, uint32_t* played,
                       uint32_t* writable) {
    uint32_t told = 0;
    const uint32_t result = wave_heard(device, format, &told);
    if (result != MMSYSERR_NOERROR) return result;
    const uint32_t frame = format->block_align;
    // Dividing by 1000 before multiplying by the frame size keeps the result a whole number of
    // frames. For example, at 44100 Hz with block_align 4, the lag is 13230 frames, or 52920
    // bytes. Likewise, writable lies 2646 frames (10584 bytes) beyond the position told.
    const uint32_t lag = format->sample_rate * sound_lag_ms / 1000 * frame;
    *played = told - lag;
    *writable = told + format->sample_rate * take_ahead_ms / 1000 * frame;
    return MMSYSERR_NOERROR;
}

// waveOutReset stops output and marks every queued header done, sending each one to the callback.
uint32_t wave_reset(WaveDevice device) {
    return waveOutReset(reinterpret_cast<HWAVEOUT>(device));
}
uint32_t wave_close(WaveDevice device) {
    return waveOutClose(reinterpret_cast<HWAVEOUT>(device));
}
