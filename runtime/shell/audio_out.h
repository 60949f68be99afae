// Sound output: the sound chip's stereo float frames at 44100 Hz go to an SDL
// audio device in a bounded queue of 10 ms buffers.
#pragma once

constexpr int audio_rate = 44100;
constexpr int audio_buffer_frames = 441;              // 10 ms
constexpr int audio_buffer_bytes = audio_buffer_frames * 8;
constexpr int audio_max_queued_buffers = 62;
// Longest accepted latency: the silence pre-fill (latency / 10 buffers) plus
// the buffer that follows it must stay within the queue limit.
constexpr int audio_latency_max_ms = 600;

// `audio_latency_ms` as used: clamped to 0..600.
int audio_latency_clamped(int ms);
// Queue limit in buffers for a latency: ms x 176400 / 441000 + 2, at most 62.
int audio_queue_limit(int ms);
// Silent buffers put in front of new sound when the queue ran dry.
int audio_prefill_buffers(int ms);

// Opens the default output device (float stereo, 44100 Hz, queued). False
// when there is none; the program then runs silent.
bool audio_open();
// `frames` holds `count` interleaved stereo frames.
void audio_push_frames(const float* frames, int count);
// Queued sound in milliseconds (0 without a device).
int audio_queue_ms();
// Drops all queued sound and the half-filled buffer (after a state load).
void audio_flush();
// Closes the device and forgets the buffered frames.
void audio_reset();
