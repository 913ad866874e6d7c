// halcyone-tool render: the show headless, frame for frame the same on every
// run and machine, written as a video, sound, PNG frames, hashes, a contact
// sheet or its timeline.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "common/fail.h"
#include "common/headless_show.h"
#include "common/media.h"
#include "common/png_io.h"
#include "platform/platform.h"
#include "show/driver.h"

namespace {

// Runs the show headless on its virtual clock and routes its frame, sound, sync, position and
// finish events into a single Render object that writes the outputs chosen on the command line.
// The command parses arguments into that Render, opens the --out target (a PNG folder, a WAV, or a
// video format picked by extension), then publishes the Render through g_render so that the
// capture-free event callbacks can reach it. Frames are filtered by the --frames ranges and
// sampled by --every. The run is stopped once the last wanted frame has been seen or a write has
// failed. Finish closes the writers and exits with 1 if anything failed.
const char* kHelp =
    "usage: halcyone-tool render [SHOW OPTIONS...] [--out PATH] [--frames LIST] [--every N]\n"
    "                            [--hash] [--timeline] [--sheet PATH] [--size WxH]\n"
    "                            [--quality CRF]\n"
    "                            [--keys FRAME:KEY[:up],...] [--program FILE]\n"
    "Runs the show headless (virtual clock: identical on every run) and writes:\n"
    "  --out PATH     a folder of PNG frames named by frame number, when PATH ends\n"
    "                 with '/' or names a folder; otherwise the extension chooses:\n"
    "                 .mp4 (H.264 + AAC), .mkv (FFV1 + FLAC, lossless), .webm (VP9 +\n"
    "                 Opus), .gif (animated, 35 frames per second, of a --frames\n"
    "                 range), .wav (the music only); any other is refused (exit 2)\n"
    "  --frames LIST  only these frames: ranges A:B (inclusive) and single frames,\n"
    "                 separated by commas; the run stops after the last\n"
    "  --every N      every Nth frame of the range (PNG frames, hashes, sheet; default\n"
    "                 1, and 70 for the sheet)\n"
    "  --hash         'FRAME HASH' per frame: FNV-1a 64 of the pixels and colour table\n"
    "  --timeline     'sync intro|main INDEX ORDER ROW FRAME' when an entry is reached,\n"
    "                 'position K NAME START END' when a position's run ends\n"
    "  --sheet PATH   a contact sheet PNG of thumbnails with frame number and position\n"
    "  --size WxH     picture size of a video (default 640x400), a GIF and PNG frames\n"
    "                 (default 320x200); videos are marked for display at 4:3\n"
    "  --quality CRF  the constant rate factor of .mp4 (H.264, 0..51, default 21) and\n"
    "                 .webm (VP9, 0..63, default 28): lower is larger and closer to\n"
    "                 the picture; 14 keeps the fine texture grain in an .mp4 at\n"
    "                 about twice the size\n"
    "  --keys LIST    key presses (and with :up releases) at frames, e.g. 700:p,900:p:up,\n"
    "                 1200:esc; keys: esc p space rshift up down left right semicolon\n"
    "                 period comma slash, letters and digits\n"
    "  --program FILE the program file whose archive holds the data (default: the\n"
    "                 halcyone next to this tool)\n"
    "Show options (for example /s8 /q8, /d, /i) come first. Without any output\n"
    "option it plays the whole show and prints the timeline.\n";

// A key event scheduled for one frame; code is a scan code, with the top bit set for a release.
struct KeyEvent {
    uint32_t frame;
    uint8_t code;
};

// Maps a key name to its scan code by checking the named table first, then the letter table, then
// digits; returns false for anything else, including upper-case letters.
bool ParseKeyName(const std::string& name, uint8_t& code) {
    static const std::map<std::string, uint8_t> named = {
        {"esc", 0x01},   {"p", 0x19},     {"space", 0x39}, {"rshift", 0x36},    {"up", 0x48},
        {"down", 0x50},  {"left", 0x4B},  {"right", 0x4D}, {"semicolon", 0x27}, {"period", 0x34},
        {"comma", 0x33}, {"slash", 0x35}, {"enter", 0x1C}};
    if (auto it = named.find(name); it != named.end()) {
        code = it->second;
        return true;
    }
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Only single lower-case letters are accepted; the letter's offset from 'a' indexes the table.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        code = letters[name[0] - 'a'];
        return true;
    }
    // Digits 1 to 9 take consecutive codes counting up from 0x02, so '3' gives 0x04; '0' has its
    // own code below.
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') {
        code = uint8_t(0x02 + (name[0] - '1'));
        return true;
    }
    if (name == "0") {
        code = 0x0B;
        return true;
    }
    return false;
}

// Appends one KeyEvent per comma-separated FRAME:KEY[:up] item; an empty item or an empty list
// fails, and keys already appended are kept on failure.
bool ParseKeys(const std::string& list, std::vector<KeyEvent>& keys) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t colon = item.find(':');
        if (colon == std::string::npos) return false;
        char* end = nullptr;
        const unsigned long frame = std::strtoul(item.c_str(), &end, 10);
        // The frame number must run exactly up to the first colon, so '700:p' passes and 'x:p' or
        // '7 :p' fail.
        if (end != item.c_str() + colon) return false;
        std::string name = item.substr(colon + 1);
        bool up = false;
        // Only a suffix after a non-empty name counts, so the item '700:up' is read as the key
        // named 'up', not as a release.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ":up") == 0) {
            up = true;
            name.resize(name.size() - 3);
        }
        uint8_t code = 0;
        if (!ParseKeyName(name, code)) return false;
        keys.push_back({uint32_t(frame), uint8_t(up ? code | 0x80 : code)});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// Spaces become underscores so that a 'position' line stays a list of single-word fields.
std::string TimelineName(int position) {
    std::string name = PositionName(position);
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

// Everything one render run writes; the show's events feed it.
struct Render {
    // Arguments not starting with '--', handed unchanged to the show.
    std::vector<std::string> showArguments;
    std::string out, sheetPath, program = DefaultDataFile();
    struct Range {
        uint32_t first, last;
    };
    std::vector<Range> ranges;              // empty: every frame
    // Lowest and highest frame over all ranges; last stays UINT32_MAX without --frames, which
    // means the run has no end frame and shows no time estimate.
    uint32_t first = 0, last = UINT32_MAX;  // of all ranges
    // 0 means unset, so each output uses its own default step: 1 for hashes and PNG frames, 70 for
    // the sheet.
    uint32_t every = 0;
    bool hash = false, timeline = false;
    // 0 until --size or OpenOutput sets them; only the folder and video outputs use them.
    int width = 0, height = 0;
    int quality = -1;  // the format's default
    std::vector<KeyEvent> keys;

    enum class Kind { None, Video, Wav, Folder } kind = Kind::None;
    VideoWriter video;
    WavWriter wav;
    RgbImage sheet;
    int sheetCount = 0;
    // The position currently playing, or -1 between positions; it labels thumbnails and the
    // progress line.
    int position = -1;
    uint32_t framesSeen = 0;
    bool failed = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // The progress line is only drawn when stderr is a terminal.
    bool progress = isatty(STDERR_FILENO);

    // The range a frame lies in, or null.
    const Range* RangeOf(uint32_t frame) const {
        // Without --frames, every frame lies in one range starting at 0.
        static const Range all{0, UINT32_MAX};
        if (ranges.empty()) return &all;
        // Ranges are searched in the order given, so for overlapping ranges the first listed
        // decides the start that Sampled counts from.
        for (const Range& range : ranges)
            if (frame >= range.first && frame <= range.last) return &range;
        return nullptr;
    }
    bool InRange(uint32_t frame) const { return RangeOf(frame) != nullptr; }
    // Counts the step from the start of the frame's own range, so with --frames 100:200,305:400
    // and step 10 the frames 100, 110 … 200 and 305, 315 … 395 are sampled.
    bool Sampled(uint32_t frame, uint32_t step) const {
        const Range* range = RangeOf(frame);
        return range && (frame - range->first) % step == 0;
    }

    // Reports the message and marks the run failed; OnFrame then stops the show and Finish exits
    // with 1.
    void Fail(const std::string& message) {
        ::Fail("render", message);
        failed = true;
    }

    // Places thumbnails 8 per row in 160x120 cells with a 16-pixel label strip below each; the
    // 10th thumbnail (sheetCount 9) goes to column 1, row 1, at x 160, y 136.
    void AddThumbnail(uint32_t frame, const uint8_t* pixels, const uint8_t* colours) {
        constexpr int kColumns = 8, kThumbWidth = 160, kThumbHeight = 120, kLabel = 16;
        const int column = sheetCount % kColumns, row = sheetCount / kColumns;
        const int cellHeight = kThumbHeight + kLabel;
        if (sheet.width == 0) sheet.width = kColumns * kThumbWidth;
        // The sheet grows by a whole row as soon as a new row begins, and newly added pixels are
        // filled with the dark background.
        if ((row + 1) * cellHeight > sheet.height) {
            sheet.height = (row + 1) * cellHeight;
            sheet.pixels.resize(size_t(sheet.width) * size_t(sheet.height), 0xFF101010u);
        }
        const RgbImage thumb = RenderScreen(pixels, colours, kThumbWidth, kThumbHeight);
        for (int y = 0; y < kThumbHeight; y++)
            std::memcpy(
                &sheet.pixels[size_t(row * cellHeight + y) * size_t(sheet.width) + size_t(column * kThumbWidth)],
                &thumb.pixels[size_t(y) * kThumbWidth], kThumbWidth * 4);
        const std::string label = std::to_string(frame) + "  " + (position >= 0 ? PositionName(position) : "");
        DrawLabel(sheet, column * kThumbWidth + 3, row * cellHeight + kThumbHeight + 1, 11, label, 0xFFE0E0E0u);
        sheetCount++;
    }

    // Redraws the status line in place every 35 frames; the speed is frames seen per wall-clock
    // second, and real time is taken as 70 frames per second.
    void Progress(uint32_t frame) {
        if (!progress || frame % 35 != 0) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double fps = seconds > 0 ? framesSeen / seconds : 0;
        std::string left;
        // The estimate divides the frames still to go by the current speed: at frame 3500 of 7000
        // running at 350 fps, 10 s are left.
        if (last != UINT32_MAX && fps > 0) left = ", " + std::to_string(int((last - frame) / fps)) + " s left";
        std::fprintf(stderr, "\rframe %u  %-16s  %.0f fps (%.1fx real time)%s   ", frame,
                     position >= 0 ? PositionName(position) : "", fps, fps / 70, left.c_str());
    }

    // Handles one shown frame: first delivers the keys scheduled for it, then writes the in-range
    // outputs, and stops the show at the last frame or after a failure.
    void OnFrame(uint32_t frame, const uint8_t* pixels, const uint8_t* colours) {
        framesSeen++;
        for (const KeyEvent& key : keys)
            if (key.frame == frame) PlatformDeliverKey(key.code);
        if (InRange(frame)) {
            if (hash && Sampled(frame, every ? every : 1))
                std::fprintf(ToolOutput(), "%u %016llx\n", frame,
                             static_cast<unsigned long long>(FrameHash(pixels, colours)));
            // A video takes every frame in range, unsampled, so that its timing is kept.
            if (kind == Kind::Video) video.WriteFrame(pixels, colours);
            if (kind == Kind::Folder && Sampled(frame, every ? every : 1)) {
                char name[32];
                std::snprintf(name, sizeof name, "%06u.png", frame);
                std::string error;
                if (!WritePng((std::filesystem::path(out) / name).string(),
                              RenderScreen(pixels, colours, width, height), error))
                    Fail(error);
            }
            // The sheet is sampled every 70 frames unless --every is given.
            if (!sheetPath.empty() && Sampled(frame, every ? every : 70)) AddThumbnail(frame, pixels, colours);
        }
        Progress(frame);
        // Stopping at frame >= last ends the run after the final range; without --frames last is
        // UINT32_MAX, and only a failure stops the run early.
        if (frame >= last || failed) StopShowHeadless();
    }

    void OnSound(const int16_t* samples, int count) {
        // The sound of frame f is mixed just before the frame is shown.
        const uint32_t frame = framesSeen;
        if (!InRange(frame)) return;
        if (kind == Kind::Video) video.WriteSound(samples, count);
        if (kind == Kind::Wav) wav.Write(samples, count);
    }

    // Closes each open writer and the sheet, reporting any error, then flushes the hash and
    // timeline output.
    void Finish(int code) {
        if (progress) std::fprintf(stderr, "\n");
        std::string error;
        if (kind == Kind::Video && !video.Close(error)) Fail(error);
        if (kind == Kind::Wav && !wav.Close(error)) Fail(error);
        if (!sheetPath.empty() && sheetCount > 0 && !WritePng(sheetPath, sheet, error)) Fail(error);
        std::fflush(ToolOutput());
        if (!failed && kind != Kind::None && code == 0 && isatty(STDERR_FILENO))
            std::fprintf(stderr, "halcyone-tool render: wrote %s\n", out.c_str());
        // _exit ends the process at once with code 1, so nothing after this runs; the outputs were
        // already flushed above.
        if (failed) _exit(1);
    }
};

// The Render that the event callbacks use, set once all the options have been accepted.
Render* g_render = nullptr;

// Appends the ranges of a --frames list and recomputes first and last over all ranges, including
// those from an earlier --frames.
bool ParseRanges(const std::string& list, Render& r) {
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        unsigned a = 0, b = 0;
        char extra = 0;
        // Three fields read means text after A:B, so '5:7x' is refused; one field read may be a
        // lone frame or a broken range.
        const int read = std::sscanf(item.c_str(), "%u:%u%c", &a, &b, &extra);
        // A lone frame is accepted only when nothing follows the number: '5' gives 5:5, while '5:'
        // and '5x' read a second character and are refused.
        if (read == 1 && std::sscanf(item.c_str(), "%u%c", &a, &extra) == 1)
            b = a;
        else if (read != 2 || b < a)
            return false;
        r.ranges.push_back({a, b});
    }
    if (r.ranges.empty()) return false;
    // Starting from the first range, not from the defaults, keeps UINT32_MAX out of the maximum.
    r.first = r.last = r.ranges.front().first;
    for (const Render::Range& range : r.ranges) {
        r.first = std::min(r.first, range.first);
        r.last = std::max(r.last, range.last);
    }
    return true;
}

const char* const kOutputs = ".mp4, .mkv, .webm, .gif, .wav or a folder (a path ending in '/')";

// Refuses a --quality that the output cannot take (exit code 2), or 0.
int CheckQuality(const Render& r, const std::string& what, int largest) {
    // Returns 0 when no --quality was given (-1) or when it fits the format's range; largest 0
    // marks outputs that take no quality.
    if (r.quality < 0 || r.quality <= largest) return 0;
    if (largest == 0) return Fail("render", "--quality is for .mp4 and .webm, not " + what, kExitBadArguments);
    return Fail("render", "--quality for " + what + " is 0.." + std::to_string(largest), kExitBadArguments);
}

// Opens what --out names; 0, or the exit code. A path is a folder when it
// ends with '/' or names a folder; otherwise its extension chooses the format.
int OpenOutput(Render& r) {
    // Requires a non-empty r.out, since back() is read; CommandRender only calls this function
    // when --out was given.
    std::error_code ignored;
    if (r.out.back() == '/' || std::filesystem::is_directory(r.out, ignored)) {
        if (const int code = CheckQuality(r, "a folder of frames", 0)) return code;
        r.kind = Render::Kind::Folder;
        // --size always sets both dimensions, so checking the width alone tells whether a size was
        // given.
        if (!r.width) r.width = 320, r.height = 200;
        std::error_code error;
        std::filesystem::create_directories(r.out, error);
        if (error) {
            r.Fail("cannot create the folder " + r.out + ": " + error.message());
            return 1;
        }
        return 0;
    }
    std::string extension = std::filesystem::path(r.out).extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, VideoFormat> videos = {{".mp4", VideoFormat::Mp4},
                                                              {".mkv", VideoFormat::Mkv},
                                                              {".webm", VideoFormat::Webm},
                                                              {".gif", VideoFormat::Gif}};
    std::string error;
    if (extension == ".wav") {
        if (const int code = CheckQuality(r, extension, 0)) return code;
        r.kind = Render::Kind::Wav;
        if (!r.wav.Open(r.out, error)) r.Fail(error);
        // A failure to open is reported through r.Fail and returns 1, unlike a bad argument, which
        // returns kExitBadArguments.
        return r.failed ? 1 : 0;
    }
    const auto video = videos.find(extension);
    if (video == videos.end()) {
        return Fail("render", "cannot tell what to write to '" + r.out + "': --out takes " + kOutputs,
                    kExitBadArguments);
    }
    const bool gif = video->second == VideoFormat::Gif;
    // The GIF check comes before the quality check, so a .gif without --frames is refused for that
    // reason first.
    if (gif && r.ranges.empty()) {
        return Fail("render", "a GIF is made of a range of frames: give --frames A:B", kExitBadArguments);
    }
    if (const int code = CheckQuality(r, extension, VideoLargestQuality(video->second))) return code;
    r.kind = Render::Kind::Video;
    if (!r.width) r.width = gif ? 320 : 640, r.height = gif ? 200 : 400;
    // With SIGPIPE ignored, a write to a closed pipe or socket returns an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    if (!r.video.Open(r.out, video->second, r.width, r.height, r.quality, error)) r.Fail(error);
    return r.failed ? 1 : 0;
}

}  // namespace

// Parses the options into a fresh Render, opens the output, then hands control to the headless
// show, whose events drive the Render until it finishes.
int CommandRender(int argc, char** argv) {
    auto render = std::make_unique<Render>();
    Render& r = *render;
    for (int i = 0; i < argc; i++) {
        const std::string argument = argv[i];
        // An option that needs a value but comes last falls through to the final else and is
        // reported as a bad argument.
        const bool hasValue = i + 1 < argc;
        if (argument == "--help") {
            std::printf("%s", kHelp);
            return 0;
        } else if (argument.rfind("--", 0) != 0) {
            r.showArguments.push_back(argument);
        } else if (argument == "--out" && hasValue) {
            r.out = argv[++i];
        } else if (argument == "--frames" && hasValue) {
            if (!ParseRanges(argv[++i], r)) {
                return Fail("render", "--frames wants A:B ranges (A <= B) and frames, separated by commas",
                            kExitBadArguments);
            }
        } else if (argument == "--every" && hasValue) {
            // Text that does not start with a number reads as 0 and is refused below.
            r.every = uint32_t(std::strtoul(argv[++i], nullptr, 10));
            if (r.every == 0) {
                return Fail("render", "--every wants a number of frames above 0", kExitBadArguments);
            }
        } else if (argument == "--hash") {
            r.hash = true;
        } else if (argument == "--timeline") {
            r.timeline = true;
        } else if (argument == "--sheet" && hasValue) {
            r.sheetPath = argv[++i];
        } else if (argument == "--size" && hasValue) {
            // Width and height must both be even, 16 to 7680 wide and 10 to 4320 high.
            if (std::sscanf(argv[++i], "%dx%d", &r.width, &r.height) != 2 || r.width < 16 || r.height < 10 ||
                r.width > 7680 || r.height > 4320 || r.width % 2 || r.height % 2) {
                return Fail("render", "--size wants WxH, even, 16x10 to 7680x4320", kExitBadArguments);
            }
        } else if (argument == "--quality" && hasValue) {
            char* end = nullptr;
            const long quality = std::strtol(argv[++i], &end, 10);
            // The bound 63 is the widest range of any format; OpenOutput then checks the value
            // against the chosen format.
            if (end == argv[i] || *end || quality < 0 || quality > 63) {
                return Fail("render", "--quality wants a constant rate factor, 0..51 for .mp4 and 0..63 for .webm",
                            kExitBadArguments);
            }
            r.quality = int(quality);
        } else if (argument == "--keys" && hasValue) {
            if (!ParseKeys(argv[++i], r.keys)) {
                return Fail("render", std::string("bad --keys list '") + argv[i] + "'", kExitBadArguments);
            }
        } else if (argument == "--program" && hasValue) {
            r.program = argv[++i];
        } else {
            return Fail("render", "bad argument '" + argument + "' (see --help)", kExitBadArguments);
        }
    }
    // With no output at all, the timeline is printed so that the run still shows something.
    if (r.out.empty() && r.sheetPath.empty() && !r.hash) r.timeline = true;
    // Without --out, any --quality is refused, since only a video can use it.
    if (r.out.empty())
        if (const int code = CheckQuality(r, "an output other than a video", 0)) return code;

    if (!r.out.empty()) {
        const int code = OpenOutput(r);
        if (code != 0) return code;
    }

    // The callbacks capture nothing, so they reach the Render through this global; it is released
    // from the unique_ptr so that it outlives this scope, and nothing here deletes it.
    g_render = render.release();
    ShowEvents events;
    events.frame = [](uint32_t frame, const uint8_t* video, const uint8_t* colours) {
        g_render->OnFrame(frame, video, colours);
    };
    events.sound = [](const int16_t* samples, int count) { g_render->OnSound(samples, count); };
    events.sync = [](bool mainTable, uint32_t index, const SyncPoint& point, uint32_t frame) {
        if (g_render->timeline)
            std::fprintf(ToolOutput(), "sync %s %u %u %u %u\n", mainTable ? "main" : "intro", index, point.order,
                         point.row, frame);
    };
    // The static start remembers the frame at which the current position began, so the 'position'
    // line printed when it ends gives both ends, e.g. start 1200 and end 4800.
    events.position = [](int position, bool ended, uint32_t frame) {
        static uint32_t start = 0;
        g_render->position = ended ? -1 : position;
        if (!ended) start = frame;
        if (ended && g_render->timeline)
            std::fprintf(ToolOutput(), "position %d %s %u %u\n", position, TimelineName(position).c_str(), start,
                         frame);
    };
    events.finish = [](int code) { g_render->Finish(code); };
    return RunShowHeadless(r.showArguments, r.program, events);
}
