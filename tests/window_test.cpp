// The real window under an X display: what it shows must be the headless frame
// scaled by the same rule, pixel for pixel.
//
// Every test runs its own Xvfb: window tests that run side by side on one
// display would find each other's windows and, stacked at the same place,
// photograph each other's pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "common/png_io.h"

namespace {
std::string Capture(const std::string& command) {
    std::string text = RunCommand(command).output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class Window : public ::testing::Test {
protected:
    const std::string bin = HALCYONE_BINARY_DIR;
    const std::string tool = bin + "/halcyone-tool";
    std::string dir;

    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && "
                        "command -v import >/dev/null") != 0)
            GTEST_SKIP() << "no Xvfb, xdotool or import";
        dir = bin + "/window-test-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
              std::to_string(getpid());
        ASSERT_EQ(0, std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()));
        // A server of its own, on a free display number that it reports itself.
        std::system(("Xvfb -displayfd 3 -screen 0 1024x768x24 3>" + dir + "/display >/dev/null 2>&1 & echo $! >" + dir +
                     "/xvfb")
                        .c_str());
        std::string display;
        for (int attempt = 0; attempt < 200 && display.empty(); attempt++) {
            usleep(50000);
            display = Capture("cat " + dir + "/display 2>/dev/null");
        }
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        if (const char* outer = std::getenv("DISPLAY")) outerDisplay = outer;
        setenv("DISPLAY", (":" + display).c_str(), 1);
    }

    void TearDown() override {
        if (dir.empty()) return;
        StopProgram();
        StopServer();
        if (outerDisplay.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", outerDisplay.c_str(), 1);
        if (!HasFailure()) std::system(("rm -rf " + dir).c_str());
    }

    // Starts a command line in the background in the test's folder; its
    // process id is the program's own, so its window can be found by it.
    void StartProgram(const std::string& command) {
        std::system(("(cd " + dir + " && HALCYONE_SCALE=2 exec " + command + ") & echo $! >" + dir + "/pid").c_str());
    }
    void StopProgram() { std::system(("kill $(cat " + dir + "/pid 2>/dev/null) 2>/dev/null; sleep 0.2").c_str()); }
    void StopServer() { std::system(("kill $(cat " + dir + "/xvfb) 2>/dev/null").c_str()); }

    // The id of the program's window, once it shows within about twenty
    // seconds (a loaded machine starts slowly); empty if it never does.
    std::string WaitForWindow(int pollMicroseconds) {
        std::string id;
        for (int attempt = 0; attempt < 20000000 / pollMicroseconds && id.empty(); attempt++) {
            usleep(useconds_t(pollMicroseconds));
            id = Capture("xdotool search --onlyvisible --pid $(cat " + dir + "/pid) 2>/dev/null | head -n 1");
        }
        return id;
    }

private:
    std::string outerDisplay;
};
}  // namespace

TEST_F(Window, ScreenshotMatchesHeadlessFrame) {
    ASSERT_EQ(0, std::system((tool + " testcard --png " + dir + "/expected.png --size 640x480").c_str()));

    // The window at scale 2 (640 x 480) for at most 20 seconds; the shot is taken while it shows.
    StartProgram(tool + " testcard --frames 1400 >/dev/null 2>&1");
    const std::string id = WaitForWindow(100000);
    ASSERT_FALSE(id.empty()) << "the window never appeared";
    RgbImage shot, expected;
    std::string error;
    ASSERT_TRUE(ReadPng(dir + "/expected.png", expected, error)) << error;
    bool matched = false;
    // The first frames may still be black: try a few shots.
    for (int attempt = 0; attempt < 20 && !matched; attempt++) {
        usleep(200000);
        ASSERT_EQ(0, std::system(("import -window " + id + " " + dir + "/shot.png").c_str()));
        ASSERT_TRUE(ReadPng(dir + "/shot.png", shot, error)) << error;
        matched = shot.width == expected.width && shot.height == expected.height && shot.pixels == expected.pixels;
    }
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    int differing = 0;
    for (size_t i = 0; i < shot.pixels.size(); i++) differing += shot.pixels[i] != expected.pixels[i];
    EXPECT_EQ(differing, 0) << "pixels that differ between the window and the headless frame";
}

// The show's loading screen in the window, against the same frame rendered headless.
TEST_F(Window, LoadingScreenMatchesHeadlessFrame) {
    // Frame 10 of "/d /q7" is the loading screen.
    ASSERT_EQ(
        0,
        std::system((tool + " render /d /q7 --frames 10:10 --size 640x480 --out " + dir + " >/dev/null 2>&1").c_str()));
    RgbImage expected, shot;
    std::string error;
    ASSERT_TRUE(ReadPng(dir + "/000010.png", expected, error)) << error;

    StartProgram(bin + "/halcyone /d /q7 </dev/null >/dev/null 2>&1");
    const std::string id = WaitForWindow(50000);
    ASSERT_FALSE(id.empty()) << "the window never appeared";
    bool matched = false;
    for (int attempt = 0; attempt < 40 && !matched; attempt++) {
        if (std::system(("import -window " + id + " " + dir + "/shot.png 2>/dev/null").c_str()) != 0) break;
        matched = ReadPng(dir + "/shot.png", shot, error) && shot.pixels == expected.pixels;
    }
    EXPECT_TRUE(matched) << "the window never showed the headless loading screen";
}

// F12 writes the picture on screen into the current folder under the next
// free name and says so; the show never sees the key.
TEST_F(Window, F12WritesTheScreenshotAndKeepsTheKey) {
    ASSERT_EQ(0, std::system(("echo taken >" + dir + "/halcyone-0001.png").c_str()));
    ASSERT_EQ(0, std::system((tool + " testcard --png " + dir + "/expected.png").c_str()));
    ASSERT_EQ(0, std::system((tool + " testcard --png " + dir + "/expected-4x3.png --size 640x480").c_str()));
    StartProgram(tool + " testcard --frames 1400 --print-keys >out.txt 2>&1");
    const std::string id = WaitForWindow(100000);
    ASSERT_FALSE(id.empty()) << "the window never appeared";
    usleep(500000);
    std::system(
        ("xdotool windowactivate --sync " + id + " 2>/dev/null; xdotool key --window " + id + " F12 p").c_str());
    RgbImage shot, copy, expected, expectedCopy;
    std::string error;
    bool written = false;
    for (int attempt = 0; attempt < 150 && !written; attempt++) {
        usleep(100000);
        written = ReadPng(dir + "/halcyone-0002-4x3.png", copy, error);
    }
    StopProgram();
    ASSERT_TRUE(written) << "no screenshot";
    ASSERT_TRUE(ReadPng(dir + "/halcyone-0002.png", shot, error)) << error;
    ASSERT_TRUE(ReadPng(dir + "/expected.png", expected, error)) << error;
    ASSERT_TRUE(ReadPng(dir + "/expected-4x3.png", expectedCopy, error)) << error;
    EXPECT_TRUE(shot.width == 320 && shot.pixels == expected.pixels);
    EXPECT_TRUE(copy.width == 640 && copy.pixels == expectedCopy.pixels);
    const std::string out = Capture("cat " + dir + "/out.txt");
    EXPECT_NE(out.find("halcyone-0002.png"), std::string::npos) << out;
    // The test card lists the keys it was given: P arrived, F12 did not.
    EXPECT_NE(out.find("key 19"), std::string::npos) << out;
    EXPECT_EQ(out.find("key 58"), std::string::npos) << out;
}

// The X server ends while the window shows: one line, exit code 1, and no
// abort from the exit path (it used to join the window's thread from itself).
TEST_F(Window, LosingTheDisplayEndsTheProgramCleanly) {
    const std::string run =
        "timeout -k 5 20 " + tool + " testcard --frames 3000 >" + dir + "/out.txt 2>&1; echo $? >" + dir + "/code";
    std::system(("(" + run + ") & sleep 1.5").c_str());
    StopServer();
    std::string code;
    for (int attempt = 0; attempt < 100 && code.empty(); attempt++) {
        usleep(100000);
        code = Capture("cat " + dir + "/code 2>/dev/null");
    }
    const std::string out = Capture("grep -v ALSA " + dir + "/out.txt");
    EXPECT_EQ(code, "1") << out;
    EXPECT_EQ(out, "halcyone: the connection to the display was lost");
}
