#pragma once
// Types the player shares with its users: states, drivers and event signatures.
#include <cstdint>
#include <functional>

#include "media/Bitmap.h"

namespace vexlo {

// psStep is never reported by this player.
enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

// Sound output of SDL; adDefault leaves the choice to SDL (and to SDL_AUDIODRIVER).
enum TAudioDriver { adDefault, adPulseAudio, adPipeWire, adAlsa, adDummy, adDisk };
// SDL's name of a driver; "" for adDefault.
const char* AudioDriverName(TAudioDriver ADriver);

// smExact shows the picture at the asked time: decoding starts at the key picture at or
// before it and nothing earlier is shown or heard. smKeyFrame lands on a key picture near it
// (the seek flags choose which), fast enough to follow a dragged handle.
enum TSeekMode { smExact, smKeyFrame };

class TCustomPlayer;

using TFileOpenEvent = std::function<void(TCustomPlayer* Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight,
                                          int& AScreenWidth, int& AScreenHeight)>;
using THookEvent = std::function<void(TCustomPlayer* Sender, TBitmap* ABitmap, int64_t APTS)>;
using TPositionEvent = std::function<void(TCustomPlayer* Sender, int64_t APTS)>;
using TPlayStateEvent = std::function<void(TCustomPlayer* Sender, TPlayState AState)>;
// Every block of sound handed to the sound output, with the wall time (µs, steady clock) it
// was handed over; signed 16-bit interleaved samples as played (after volume and mute).
using TAudioTapEvent = std::function<void(const int16_t* ASamples, int AFrames, int AChannels, int64_t AWallTime)>;

}  // namespace vexlo
