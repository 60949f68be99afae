/*
 * Gathers pushed stereo frames, scaled by the volume, into one 441-frame buffer and hands it to
 * SDL's queue when full. A full buffer is dropped during fast forward or when the queue is at its
 * limit; an empty queue first gets silence to rebuild the latency. Without a device, pushes do
 * nothing.
 */
#include "runtime/shell/audio_out.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

namespace {

SDL_AudioDeviceID device = 0;
float current[audio_buffer_frames * 2];
int fill = 0;
const float silence[audio_buffer_frames * 2] = {};

// Rounds up: a partly played buffer counts as one, so 0 means nothing is queued.
int queued_buffers() {
    Uint32 bytes = SDL_GetQueuedAudioSize(device);
    return int((bytes + audio_buffer_bytes - 1) / audio_buffer_bytes);
}

void submit_current() {
    int ms = audio_latency_clamped(settings.audio_latency_ms);
    int q = queued_buffers();
    if (q < audio_queue_limit(ms) && !fast_forward) {
        if (q == 0)
            for (int i = audio_prefill_buffers(ms); i > 0; --i) SDL_QueueAudio(device, silence, audio_buffer_bytes);
        SDL_QueueAudio(device, current, audio_buffer_bytes);
    }
    // Also after a drop: with `fill` left at 441, audio_push_frames would take 0 frames a turn and
    // never end.
    fill = 0;
}

}  // namespace

int audio_latency_clamped(int ms) { return std::clamp(ms, 0, audio_latency_max_ms); }

// 100 ms gives 40 + 2 = 42 buffers; from 150 ms on the cap of 62 holds.
int audio_queue_limit(int ms) {
    ms = audio_latency_clamped(ms);
    return std::min(ms * 176400 / 441000 + 2, audio_max_queued_buffers);
}

int audio_prefill_buffers(int ms) { return audio_latency_clamped(ms) * 44100 / 441000; }

bool audio_open() {
    if (device) return true;
    if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = audio_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = nullptr;  // queued
    // The last 0 allows no format changes: SDL converts where needed, so queued bytes stay 8 per
    // frame.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device) return false;
    fill = 0;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void audio_push_frames(const float* frames, int count) {
    if (!device || count <= 0) return;
    const float gain = settings.volume;
    while (count > 0) {
        int n = std::min(count, audio_buffer_frames - fill);
        float* out = current + fill * 2;
        for (int i = 0; i < n * 2; ++i) out[i] = frames[i] * gain;
        frames += n * 2;
        count -= n;
        fill += n;
        if (fill == audio_buffer_frames) submit_current();
    }
}

int audio_queue_ms() {
    if (!device) return 0;
    return queued_buffers() * audio_buffer_frames * 1000 / audio_rate;
}

void audio_flush() {
    if (device) SDL_ClearQueuedAudio(device);
    fill = 0;
}

void audio_reset() {
    if (device) SDL_CloseAudioDevice(device);
    device = 0;
    fill = 0;
}
