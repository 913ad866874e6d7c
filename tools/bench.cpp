// halcyone-tool bench: how fast the show runs headless, per position, with the
// picture and the music measured apart.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "common/fail.h"
#include "common/headless_show.h"
#include "show/driver.h"
#include "show/sound/kit.h"

namespace {

using Clock = std::chrono::steady_clock;

// mixSeconds: spent mixing (headless on the mixing thread, beside the
// drawing); waitSeconds: the show's own thread spent on the music (mixing, or
// waiting for the mixing thread), the rest of its time is the drawing's.
struct Measure {
    // -1 means no position is being measured; frames arriving then count only toward the total.
    int position = -1;
    uint32_t frames = 0;
    double seconds = 0, mixSeconds = 0, waitSeconds = 0;
};

// Shared by the show's event callbacks, which are captureless lambdas and so can only reach it as
// a global.
struct Bench {
    std::vector<Measure> positions;
    Measure current;
    // showStart is set when the global is constructed, so the total time runs from program
    // start-up to the finish event, not from the first position.
    Clock::time_point positionStart, showStart = Clock::now();
    // Values of the cumulative mixing and waiting clocks at the current position's start; the
    // position's own share is the difference at its end.
    double mixAtStart = 0, waitAtStart = 0;
    uint32_t totalFrames = 0;
    bool json = false;
};

Bench g_bench;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Frames per second of the measured time, and how many times faster than the
// show's 70 frames per second that is.
void Rates(const Measure& m, double& fps, double& realTime, double& drawFps, double& mixFps) {
    // Each rate is zero when its time is zero. Example: 140 frames in 1 s with 0.25 s waiting on
    // the music and 0.5 s mixing gives 140 fps, 2.00 x real time, 186.7 drawing fps and 280 mixing
    // fps.
    fps = m.seconds > 0 ? m.frames / m.seconds : 0;
    realTime = fps / 70;
    const double draw = m.seconds - m.waitSeconds;
    drawFps = draw > 0 ? m.frames / draw : 0;
    mixFps = m.mixSeconds > 0 ? m.frames / m.mixSeconds : 0;
}

// The int argument is ignored. The total row covers every frame, including those outside any
// measured position, and reads the sound clocks whole rather than as differences.
void Report(int) {
    Measure total;
    total.frames = g_bench.totalFrames;
    total.seconds = Since(g_bench.showStart);
    total.mixSeconds = SoundMixSeconds();
    total.waitSeconds = SoundMixWaitSeconds();
    double fps, realTime, drawFps, mixFps;
    std::FILE* out = ToolOutput();
    if (g_bench.json) {
        std::fprintf(out, "{\"positions\": [");
        // A comma precedes every position object but the first, so the array stays valid JSON.
        for (size_t i = 0; i < g_bench.positions.size(); i++) {
            const Measure& m = g_bench.positions[i];
            Rates(m, fps, realTime, drawFps, mixFps);
            std::fprintf(out,
                         "%s\n  {\"position\": %d, \"name\": \"%s\", \"frames\": %u, \"fps\": %.1f, "
                         "\"real_time\": %.2f, \"drawing_fps\": %.1f, \"mixing_fps\": %.1f}",
                         i ? "," : "", m.position, PositionName(m.position), m.frames, fps, realTime, drawFps, mixFps);
        }
        Rates(total, fps, realTime, drawFps, mixFps);
        std::fprintf(out,
                     "],\n \"total\": {\"frames\": %u, \"fps\": %.1f, \"real_time\": %.2f, \"drawing_fps\": %.1f, "
                     "\"mixing_fps\": %.1f}}\n",
                     total.frames, fps, realTime, drawFps, mixFps);
        std::fflush(out);
        return;
    }
    std::fprintf(out, "%-3s %-16s %8s %10s %10s %12s %12s\n", "pos", "name", "frames", "fps", "x real", "drawing fps",
                 "mixing fps");
    for (const Measure& m : g_bench.positions) {
        Rates(m, fps, realTime, drawFps, mixFps);
        std::fprintf(out, "%-3d %-16s %8u %10.1f %10.2f %12.1f %12.1f\n", m.position, PositionName(m.position),
                     m.frames, fps, realTime, drawFps, mixFps);
    }
    Rates(total, fps, realTime, drawFps, mixFps);
    std::fprintf(out, "total %u frames %.1f fps %.2f x real time\n", total.frames, fps, realTime);
    std::fprintf(out, "drawing %.1f fps, mixing %.1f fps\n", drawFps, mixFps);
    std::fflush(out);
}

}  // namespace

// argv holds only the arguments after the subcommand's name, so scanning starts at 0. Any other
// "--" option, including "--program" with no value after it, is an error; every remaining argument
// is passed to the show.
int CommandBench(int argc, char** argv) {
    std::vector<std::string> showArguments;
    std::string program = DefaultDataFile();
    for (int i = 0; i < argc; i++) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            std::printf(
                "usage: halcyone-tool bench [SHOW OPTIONS...] [--json] [--program FILE]\n"
                "Runs the show (or the positions the show options choose, e.g. /s8 /q8)\n"
                "headless without writing anything and prints per position the frames,\n"
                "frames per second and times real time, the drawing and the mixing apart,\n"
                "then 'total FRAMES frames FPS fps X x real time'.\n");
            return 0;
        } else if (argument == "--json") {
            g_bench.json = true;
        } else if (argument == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (argument.rfind("--", 0) == 0) {
            return Fail("bench", "bad argument '" + argument + "' (see --help)", kExitBadArguments);
        } else {
            showArguments.push_back(argument);
        }
    }
    ShowEvents events;
    // Called once per shown frame; the pixel arguments are unused.
    events.frame = [](uint32_t, const uint8_t*, const uint8_t*) {
        g_bench.totalFrames++;
        if (g_bench.current.position >= 0) g_bench.current.frames++;
    };
    // A start event resets the current measure and snapshots the clocks; an end event closes it
    // and appends it to the list.
    events.position = [](int position, bool ended, uint32_t) {
        if (!ended) {
            g_bench.current = Measure{position, 0, 0, 0, 0};
            g_bench.positionStart = Clock::now();
            g_bench.mixAtStart = SoundMixSeconds();
            g_bench.waitAtStart = SoundMixWaitSeconds();
            return;
        }
        g_bench.current.seconds = Since(g_bench.positionStart);
        g_bench.current.mixSeconds = SoundMixSeconds() - g_bench.mixAtStart;
        g_bench.current.waitSeconds = SoundMixWaitSeconds() - g_bench.waitAtStart;
        g_bench.positions.push_back(g_bench.current);
        // Stops frames between positions from being added to the finished measure.
        g_bench.current.position = -1;
    };
    events.finish = Report;
    return RunShowHeadless(showArguments, program, events);
}
