// The show's two music modules, composed in code: "quarzen.xm" for the intro
// and "felsgrat.xm" for the main part. Both play at speed 7 and 125 BPM (a row
// lasts 0.14 s) in patterns of 64 rows, shorter under the scenes that replay
// a camera recording so that a scene lasts about as long as its recording,
// and shorter where a scene has shown all it has before the next one's sync
// point, so that no picture stands still for long; and put a musical event on
// every place in the music at which the pictures change. The same bytes come
// out on every run.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> ComposeIntroModule();
std::vector<uint8_t> ComposeMainModule();

// The channels of both modules. The cymbal and effect channels carry the hits
// (crash, impact, reverse swell) that mark the changes of picture.
enum MusicChannel : int {
    kChannelKick,
    kChannelSnare,
    kChannelHat,
    kChannelPercussion,
    kChannelCymbal,
    kChannelEffect,
    kChannelBass,
    kChannelPad0,
    kChannelPad1,
    kChannelPad2,
    kChannelLead,
    kChannelArpeggio,
    kChannelBell,
    kChannelAtmosphere,
    kChannelLeadEcho,
    kChannelBellEcho,
    kMusicChannels
};
