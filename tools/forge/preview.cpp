/*
 * Re-creates single frames of two scenes from the forge's entries. Each preview first fetches
 * every entry it needs through Need, which demands an exact byte size. It then builds a 320 x 200
 * palette-indexed screen with integer steps: ScalePicture's 16.16 stepping, BlurBox's in-place
 * averaging and table lookups. The screen and its palette go to RenderScreen. The glow preview
 * replays its smoke loop frame by frame up to the requested one, while the sunset preview computes
 * its frame directly from the frame number.
 */
#include "forge/preview.h"

#include <algorithm>
#include <cstring>

#include "display/palette.h"

namespace {

// Succeeds only when the entry exists and has exactly size bytes. A missing entry and a wrong size
// give the same error text, and bytes may already hold what was read.
bool Need(const EntryReader& read, const std::string& name, size_t size, std::vector<uint8_t>& bytes,
          std::string& error) {
    if (read(name, bytes) && bytes.size() == size) return true;
    error = "the preview needs " + name;
    return false;
}

// Nearest-neighbour scaling with 16.16 fixed-point steps. Scaling 80 to 320 gives xStep = 80 *
// 65536 / 320 = 16384, a quarter pixel, so each source pixel repeats four times across and row >>
// 16 changes every fourth target row.
void ScalePicture(const uint8_t* source, int sw, int sh, uint8_t* target, int tw, int th) {
    const int32_t xStep = sw * 65536 / tw, yStep = sh * 65536 / th;
    int32_t row = 0;
    for (int y = 0; y < th; y++, row += yStep) {
        int32_t column = 0;
        for (int x = 0; x < tw; x++, column += xStep) *target++ = source[(row >> 16) * sw + (column >> 16)];
    }
}

// Averages each pixel with its right, lower-right and lower neighbours, adding 2 to round before
// the shift. It works in place and indices wrap modulo the picture size, so pixels read later may
// already be blurred and the last row mixes with the first.
void BlurBox(uint8_t* picture, int width, int height) {
    const int n = width * height;
    for (int i = 0; i < n; i++)
        picture[i] = uint8_t(
            (picture[i] + picture[(i + 1) % n] + picture[(i + 1 + width) % n] + picture[(i + width) % n] + 2) >> 2);
}

}  // namespace

bool GlowPreview(const EntryReader& read, const std::string& picture, int frame, int flashLevel, RgbImage& image,
                 std::string& error) {
    struct Credit {
        const char* picture;
        const char* flash;
        int reveal;
    };
    // reveal picks which 4000-byte, 80 x 50 picture of gl_pat.raw shapes the credit's appearance;
    // flash names the picture blended over it.
    const Credit credits[] = {
        {"coding.raw", "hardware.raw", 1}, {"artwork.raw", "is.raw", 2}, {"music.raw", "pain.raw", 0}};
    const Credit* credit = nullptr;
    for (const Credit& c : credits)
        if (picture == c.picture) credit = &c;
    if (!credit) {
        error = "no glow credit shows " + picture;
        return false;
    }
    std::vector<uint8_t> palette, patterns, flowBytes, main, flash;
    if (!Need(read, "gl_pal.col", 768, palette, error) || !Need(read, "gl_pat.raw", 12000, patterns, error) ||
        !Need(read, "gl_smoke.dat", 131072, flowBytes, error) || !Need(read, picture, 64768, main, error) ||
        !Need(read, credit->flash, 64768, flash, error))
        return false;
    // Indexed below as tables[level * 256 + colour], with levels 0..31.
    std::vector<uint8_t> tables(32 * 256);
    BuildBrightenTables(32, palette.data(), tables.data());
    std::vector<uint8_t> reveal(64000);
    ScalePicture(patterns.data() + 4000 * credit->reveal, 80, 50, reveal.data(), 320, 200);
    for (int pass = 0; pass < 4; pass++) BlurBox(reveal.data(), 320, 200);
    uint8_t seed[64], decay[256];
    // seed maps a smoke value i to i + 3 capped at 21, so 5 gives 8 and 30 gives 21. decay maps a
    // neighbour sum s to (s - 1) / 4, so 9 gives 2, and 0 stays 0.
    for (int i = 0; i < 64; i++) seed[i] = uint8_t(std::min(i + 3, 21));
    for (int i = 0; i < 256; i++) decay[i] = uint8_t(i ? (i - 1) / 4 : 0);
    // The smoke pictures with room for the reads and writes past their ends
    // (zeros here).
    std::vector<uint8_t> a(64320, 0), b(64320, 0), screen(64000, 0);
    // Skips the 768-byte palette block in front of the 64000 picture bytes (768 + 64000 = 64768).
    const uint8_t* pixels = main.data() + 768;
    // Runs frames 0 through frame, since each frame's smoke depends on the previous one.
    for (int f = 0; f <= frame; f++) {
        const int remaining = 1024 - f;
        // Moves the smoke along the flow field: each destination takes a's value at a 16-bit
        // little-endian index read from gl_smoke.dat, two bytes per pixel.
        for (int j = 0; j < 63680; j++) b[j] = a[flowBytes[2 * j] | flowBytes[2 * j + 1] << 8];
        // Spreads and fades the smoke: each value sums the 2 x 2 block of b starting two pixels to
        // the left, through decay. At p = 64001, p + 318 reaches 64319, the buffers' last byte.
        for (int p = 2; p <= 64001; p++) a[p] = decay[(b[p - 2] + b[p - 1] + b[p + 317] + b[p + 318]) & 255];
        // A pixel shows the plain picture while its reveal value is at most the threshold. The
        // threshold falls by one every four frames, from 256 at frame 0 to 0 at frame 1024.
        const int threshold = std::max(0, remaining >> 2);
        for (int i = 320; i < 63680; i++) {
            const int d = reveal[i] - threshold;
            int k;
            // With d = 3 the pixel reseeds its smoke and k = pixels[i] / 2 + 64. Past d = 12 it
            // stays at pixels[i] / 2 + 208.
            if (d <= 0) {
                k = pixels[i];
            } else if (d <= 12) {
                a[i] = seed[a[i]];
                k = pixels[i] / 2 + (d + 1) * 16;
            } else {
                k = pixels[i] / 2 + 208;
            }
            // The smoke two pixels to the right, capped at 31, picks the table row. Rows 0 and 199
            // of screen are never written and stay 0.
            screen[i] = tables[std::min<int>(a[i + 2], 31) * 256 + k];
        }
    }
    // At level 0 the flash picture's values are the table rows directly; each level higher halves
    // them through the shift.
    if (flashLevel >= 0)
        for (int i = 0; i < 64000; i++) screen[i] = tables[(flash[768 + i] >> flashLevel) * 256 + screen[i]];
    image = RenderScreen(screen.data(), palette.data(), 320, 200);
    return true;
}

bool SunsetPreview(const EntryReader& read, int frame, RgbImage& image, std::string& error) {
    std::vector<uint8_t> palette, mountains, sky, rocks, sun, wave, brightBytes;
    if (!Need(read, "su_pal.col", 768, palette, error) || !Need(read, "su_moun2.raw", 10240, mountains, error) ||
        !Need(read, "su_sky2.raw", 4000, sky, error) || !Need(read, "su_rock1.raw", 8192, rocks, error) ||
        !Need(read, "su_star.raw", 4096, sun, error) || !Need(read, "su_wave.raw", 4096, wave, error) ||
        !Need(read, "su_brigh.dat", 1024, brightBytes, error))
        return false;
    // A and B one after the other, as the water's lookups expect; zeros around
    // them stand for the rest of the position's memory.
    std::vector<uint8_t> memory(64000 * 4, 0);
    // A starts 64000 bytes into memory and B follows it, so the water's clamped reads
    // (-64000..127999 from A) stay inside memory.
    uint8_t* A = memory.data() + 64000;
    uint8_t* B = A + 64000;
    // The 80 x 50 sky fills A's top 100 rows and is blurred eight times, then mirrored into rows
    // 100..199 (row r to 199 - r).
    ScalePicture(sky.data(), 80, 50, A, 320, 100);
    for (int pass = 0; pass < 8; pass++) BlurBox(A, 320, 100);
    for (int r = 0; r < 100; r++) std::memcpy(A + (199 - r) * 320, A + r * 320, 320);
    std::vector<uint8_t> height(65536);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) height[y * 256 + x] = wave[(y >> 2) * 64 + (x >> 2)] >> 1;
    for (int pass = 0; pass < 15; pass++) BlurBox(height.data(), 256, 256);
    std::vector<int32_t> displacement(65536);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int h = height[y * 256 + x];
            // The slopes are byte differences to the right neighbour and to the texel two rows
            // down, read as signed and halved. They fold into one offset in a 320-wide picture, so
            // dx = 2 and dy = -1 give -318.
            const int dx = int8_t(h - height[y * 256 + ((x + 1) & 255)]) >> 1;
            const int dy = int8_t(h - height[((y + 2) & 255) * 256 + x]) >> 1;
            displacement[y * 256 + x] = dx + 320 * dy;
        }
    // B keeps the untouched sky, so the mountains and rocks below are ANDed against it.
    std::memcpy(B, A, 64000);
    uint8_t patch[64 * 64];
    for (int r = 0; r < 64; r++) std::memcpy(patch + r * 64, A + (41 + r) * 320 + 194, 64);

    std::vector<uint8_t> screen(64000, 0), offscreen(64000, 0);
    std::memcpy(screen.data(), A, 32000);
    const int g = frame, l = (g >> 2) + 64;
    // The sun (rows 0..18 to the screen, the rest into B behind the mountains).
    const int b = int32_t(uint32_t(brightBytes[4 * (l & 255)]) | uint32_t(brightBytes[4 * (l & 255) + 1]) << 8);
    for (int r = 0; r < 58; r++)
        for (int k = 0; k < 64; k++) {
            // b is the 16-bit little-endian value in the first two bytes of entry l & 255. Sun
            // texels up to 127 - b add nothing, so with b = 100 a texel of 60 adds 33.
            const int value = std::max(sun[r * 64 + k] - (127 - b), 0);
            const uint8_t pixel = uint8_t(std::min(patch[r * 64 + k] + value, 255));
            if (r < 19)
                screen[(41 + r) * 320 + 194 + k] = pixel;
            else
                B[(41 + r) * 320 + 194 + k] = pixel;
        }
    // The 256-wide mountain strip scrolls with l. Each pixel is ANDed with B, drawn on screen rows
    // 60..99 and mirrored into A's rows 139 down to 100 for the water to reflect.
    for (int r = 0; r < 40; r++)
        for (int x = 0; x < 320; x++) {
            const uint8_t pixel = mountains[r * 256 + ((l + x) & 255)] & B[(60 + r) * 320 + x];
            screen[(60 + r) * 320 + x] = pixel;
            A[(139 - r) * 320 + x] = pixel;
        }
    // Rocks spread across the sea, reflected into A and then drawn upright.
    const int rockX[4] = {20, 250, 120, 180}, rockY[4] = {130, 137, 150, 166};
    for (int i = 0; i < 4; i++)
        for (int r = 0; r < 32; r++)
            for (int c = 0; c < 64 && rockX[i] + c < 320; c++) {
                // Each rock is written upside down below its line in A, so the water resamples a
                // reflection.
                const int at = (rockY[i] + 31 - r) * 320 + rockX[i] + c;
                A[at] = rocks[r * 256 + 64 * i + c] & B[at];
            }
    const int t = g * 704;
    for (int i = 0; i < 100; i++) {
        // z is the per-column step for this water row and shrinks down the screen: row 0 gives
        // 2816 and row 99 gives 258. v selects the height-map row, k shifts the second lookup at
        // half the scroll speed, and u starts so that column 160 samples u = t.
        const int z = 28160 / (10 + i), v = (z - 256) & 255, k = ((t / 2) >> 8) & 255;
        int u = t - 160 * z;
        for (int x = 0; x < 320; x++) {
            const int u1 = (u >> 8) & 255, u2 = (u1 - k) & 255;
            const int offset = displacement[v * 256 + u1] + displacement[v * 256 + u2];
            const int at = std::clamp((100 + i) * 320 + x + offset, -64000, 127999);
            offscreen[(100 + i) * 320 + x] = A[at];
            u += z;
        }
    }
    for (int i = 0; i < 4; i++)
        for (int r = 0; r < 32; r++)
            for (int c = 0; c < 64 && rockX[i] + c < 320; c++) {
                const int y = rockY[i] - 32 + r;
                // Only rows 100 and below are drawn, because only the lower half of offscreen
                // reaches the screen.
                if (y >= 100) offscreen[y * 320 + rockX[i] + c] &= rocks[r * 256 + 64 * i + c];
            }
    std::memcpy(screen.data() + 32000, offscreen.data() + 32000, 32000);
    image = RenderScreen(screen.data(), palette.data(), 320, 200);
    return true;
}
