// Entry of the show in a web page: the page preloads the data archive as
// /halcyone.dat and calls main when the viewer starts the show. The page
// learns which position runs (its timeline shows it) and reads the show's
// outline: the positions' names and the sync points each runs through.
#include <emscripten.h>

#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/headless_show.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "show/driver.h"
#include "show/entry.h"
#include "show/sync.h"

namespace {

// clang-format off
EM_JS(void, PagePosition, (int position, int ended), {
    if (Module.onPosition) Module.onPosition(position, !!ended);
});
// clang-format on

// The show is over (its end, Esc, an error): the page shows its end screen.
// clang-format off
EM_JS(void, PageEnded, (int code), {
    if (Module.onShowEnd) Module.onShowEnd(code);
});
// clang-format on

void ReportPosition(int position, bool ended, uint32_t) { PagePosition(position, ended); }

// The hashes of the pictures shown, as the render tool's --hash prints them,
// when the page asks for them (Module.frameHashes, an array; the browser test
// compares them with the native build's).
// clang-format off
EM_JS(int, PageWantsHashes, (), { return Module.frameHashes ? 1 : 0; });
// clang-format on
// clang-format off
EM_JS(void, PageHash, (uint32_t tick, uint32_t high, uint32_t low), {
    Module.frameHashes.push(tick + ' ' + (high >>> 0).toString(16).padStart(8, '0') + (low >>> 0).toString(16).padStart(8, '0'));
});
// clang-format on

void RecordHash(uint32_t tick, const uint8_t* video, const uint8_t* colours) {
    const uint64_t hash = FrameHash(video, colours);
    PageHash(tick, uint32_t(hash >> 32), uint32_t(hash));
}

}  // namespace

// The outline as JSON: [{"name": ..., "points": [[order, row], ...]}, ...], one
// entry per position in show order; the points are those of its half's music.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebShowOutline() {
    static std::string json;
    json = "[";
    for (int k = 0; k < kPositionCount; k++) {
        const bool intro = k < 7;
        const SyncPoint* table = intro ? IntroSyncTable : MainSyncTable;
        const int last = intro ? kIntroSyncCount - 1 : kMainSyncCount - 1;  // the end entry
        const int end = k == 6 || k == 15 ? last : PositionStartIndex[k + 1];
        json += std::string(k ? "," : "") + "{\"name\":\"" + PositionName(k) + "\",\"points\":[";
        for (int i = PositionStartIndex[k]; i < end; i++)
            json += std::string(i > PositionStartIndex[k] ? "," : "") + "[" + std::to_string(table[i].order) + "," +
                    std::to_string(table[i].row) + "]";
        json += "]}";
    }
    json += "]";
    return json.c_str();
}

// The music player computes its resampling tables the first time it opens a
// module, a few hundred milliseconds on the page's only thread; the page calls
// this while it waits for the viewer, so that the show's start does not wait
// for them. Any open does it, the empty one that the player refuses too.
extern "C" EMSCRIPTEN_KEEPALIVE void WebPrepareSound() {
    try {
        std::ostringstream log;
        openmpt::module none(std::vector<std::uint8_t>(), log);
    } catch (const std::exception&) {
    }
}

int main(int argc, char** argv) {
    ShowSetDataFile("/halcyone.dat");
    SetPositionObserver(ReportPosition);
    if (PageWantsHashes()) WebSetPublishObserver(RecordHash);
    PlatformAddExitHook(PageEnded);
    const int code = ShowMain(argc, argv);
    PageEnded(code);
    return code;
}
