// Position 0: a spider walks across the floor of a dim pyramid-roofed room
// while the camera circles it; a light switches on and hunts it with its
// beam, a box falls on it and a blood splash is painted where the light
// points; then the picture flies away as a card.
//
// The spider's walk, the light's path and the camera's orbit are three
// tracks of their own layout (little-endian int32 fields, one record per 16
// frames, interpolated between records); in recording mode one of them is
// steered live instead and written anew.
#pragma once

#include <cstddef>
#include <cstdint>

// A track: records of `fields` int32 values. Record i belongs to frame 16 i
// after the track's start; step is the record index, subStep the frames
// since it (0..15) and fraction the sub-step used for interpolation.
struct TitleTrack {
    int32_t* records;
    int32_t fields;
    int32_t count;     // records held (loaded, or appended so far)
    int32_t capacity;  // records the buffer has room for
    int32_t step, subStep, fraction;
    bool recording;
};

// A played track from a file's bytes (whole records of fields little-endian
// int32 words; a trailing part record is ignored), decoded in place.
TitleTrack TitleTrackDecode(uint8_t* bytes, size_t size, int32_t fields);
// ((16 − f) × record[i] + f × record[i + 1]) >> 4 of one field, i the step
// counter and f the fraction; past the last record the last one holds.
int32_t TitleTrackValue(const TitleTrack& track, int field);
// The record index clamped into the track (0 for an empty track).
int32_t TitleTrackRecord(const TitleTrack& track, int32_t index);
// sub-step += dt; for every 16 frames: step + 1 and, for a track being
// recorded, current (fields values) appended while there is room. Returns
// the number of steps taken. fraction = sub-step AND 15.
int32_t TitleTrackAdvance(TitleTrack& track, int32_t dt, const int32_t* current);
// Appends one record when there is room.
void TitleTrackAppend(TitleTrack& track, const int32_t* current);

// One camera channel between records: from p1 (f = 0) to p2 (f = 16), leaving
// p1 with the slope (p2 − p0) / 2 per record.
struct CameraCurve {
    double k0, k1, k2;
};
CameraCurve BuildCameraCurve(double p0, double p1, double p2);
double CameraCurveValue(const CameraCurve& curve, int32_t fraction);

// The box: falls 80 units a frame, lands at −100 (state 0 becomes 1).
void TitleBoxFall(int32_t& height, int32_t& state, int32_t dt);
// walk position into 0 .. length − 1, negative positions included.
int32_t TitleWalkWrap(int32_t position, int32_t length);

// BlendTable rows 0..127: glyphs and sprites brighten or darken the room's
// colours (128..254) within the room's range; row 0 (the shadows) maps every
// room colour to 128; 255 (blood) stays.
void TitleBlendSetup();

// The scene's state, readable by tests.
struct TitleSceneState {
    int32_t heading, x, z, speed;
    int32_t walk;
    int32_t lightX, lightY;
    int32_t pitch, yaw, roll, distance;
    int32_t boxHeight, boxState;
    int32_t elapsed, frames;
    bool lightOn;
};
extern TitleSceneState TitleState;
// The floor texture the spot and the blood are painted into.
const uint8_t* TitleFloorTexture();

// recordingSelector: 1 records the spider, 2 the light, 3 the camera; any
// other value plays all three back.
void TitlePrepare(int32_t recordingSelector);
void TitleRun(int32_t s);
void TitleRelease();
