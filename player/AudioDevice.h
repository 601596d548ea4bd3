#pragma once
// The format the player asks of the sound device for a source's sound.

namespace vexlo {

struct TAudioDeviceRequest {
    int Rate = 0;
    int Channels = 0;
    int Samples = 0;  // frames per callback
};

// Signed 16-bit, one channel for mono and two otherwise. Closing a device waits for about
// three of its buffers, so a buffer lasts at most 1024 frames at 44.1 kHz: sound below that
// rate is resampled up rather than played with a buffer of seconds.
TAudioDeviceRequest AudioDeviceRequest(int sourceRate, int sourceChannels);

// Seconds from handing a buffer of `samples` frames to SDL's `driver` to hearing its start.
double AudioDeviceLatency(const char* driver, int samples, int rate);

}  // namespace vexlo
