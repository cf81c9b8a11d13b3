/*
 * Drives thumbnails::Decode through its outcomes: whole, broken, too large and stopped. Each
 * decode reserves its estimated cost from a DecodeBudget, and the tests watch InUse() to see that
 * it was taken and given back. Two tests run the decode in a second thread to stop it at work or
 * while it waits for the budget. The last one starts this same program again with --decode, so
 * that the peak memory it reads belongs to one decode alone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/fault/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/thumbnails/heavy_pictures.h"
#include "tests/thumbnails/pictures.h"
#include "tests/transfer/peak_memory.h"
#include "thumbnails/decode_budget.h"
#include "thumbnails/picture_decode.h"

namespace qm::test {
namespace {

using thumbnails::DecodeBudget;
using thumbnails::Decoded;
using thumbnails::MiB;

// Made once for the whole run.
const std::string& ManyScans()
{
    static const std::string bytes = ProgressiveJpeg(512, 512, 2000);
    return bytes;
}

// The picture comes from memory here, with -1 in place of a file descriptor; DecodeOnce in
// main.cpp does the reverse. An empty `box` asks for the picture at its own size. The budget is
// passed by address and must outlive the decode, also when that runs in another thread.
Decoded DecodeBytes(const std::string& bytes, QSize box, DecodeBudget& budget, std::stop_token stop = {})
{
    thumbnails::DecodeOptions options;
    options.box = box;
    options.budget = &budget;
    options.stop = std::move(stop);
    return thumbnails::Decode({bytes, -1}, options);
}

// What the process writes to stderr while `work` runs.
template <typename Work>
std::string StderrDuring(Work work)
{
    // Whatever was buffered before belongs to the real stderr, so it goes out before the switch.
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* capture = std::tmpfile();
    // Switching descriptor 2 itself also catches what C libraries print, which replacing a C++
    // stream would miss. It holds for the whole process, other threads included.
    dup2(fileno(capture), 2);
    work();
    // Flushed before the descriptor is put back, or buffered text from `work` would escape to the
    // terminal and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    // Descriptor 2 and `capture` share one file position, which the writes left at the end.
    std::rewind(capture);
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, capture)) {
        text.append(buffer, n);
    }
    std::fclose(capture);
    return text;
}

std::string CutPng()
{
    QImage image = TestPicture(300, 200, 4);
    const std::string png = PngBytes(image);
    return png.substr(0, png.size() / 2);
}

TEST(PictureDecode, DamagedPicturesSayWhatKindOfDamage)
{
    const std::string jpeg = JpegBytes(400, 200, 2);
    std::string corrupt = jpeg;
    // Only 64 bytes in the middle change, so the headers still parse and the trouble starts in the
    // scan. The values depend on the position alone and are the same in each run.
    for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; ++i) {
        corrupt[i] = static_cast<char>(i * 7);
    }
    const std::string progressive = ProgressiveJpeg(256, 256);
    std::string twelveBit = jpeg;
    // After the two bytes of the frame marker FF C0 come two of length, then the bits per sample.
    twelveBit[twelveBit.find("\xFF\xC0") + 4] = 12;
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;  // how it starts
    };
    const Case cases[] = {
        {"a stray byte after the start marker", std::string("\xFF\xD8\x00", 3), "数据不完整（"},
        {"the start marker alone", "\xFF\xD8", "数据不完整（"},
        {"a cut baseline JPEG", jpeg.substr(0, jpeg.size() / 2), "数据不完整（Premature end of JPEG file）"},
        {"a cut progressive JPEG", progressive.substr(0, progressive.size() / 3), "数据不完整（"},
        {"garbage in the scan data", corrupt, "数据损坏（"},
        {"twelve bits a sample", twelveBit, "格式不支持（"},
        {"a cut PNG", CutPng(), "数据不完整（"},
        {"a web page saved as a picture", "<html><body>404</body></html>", "格式不支持（"},
        {"an empty file", "", "数据不完整（文件是空的）"},
    };
    // One budget serves all the rows, so a failed decode that kept its share would show at once in
    // InUse().
    DecodeBudget budget(64 * MiB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded decoded;
        // No library speaks on the terminal: what it said is the reason's detail.
        EXPECT_EQ(StderrDuring([&] { decoded = DecodeBytes(c.bytes, QSize(128, 128), budget); }), "");
        EXPECT_EQ(decoded.status, Decoded::Broken);
        EXPECT_TRUE(decoded.image.isNull());
        // rfind from position 0 gives 0 only when the text starts with the reason; the detail
        // after it is left open.
        EXPECT_EQ(decoded.error.rfind(c.reason, 0), 0u) << decoded.error;
        EXPECT_EQ(budget.InUse(), 0u);
    }
}

TEST(PictureDecode, ACostBeyondTheBudgetIsTooLargeNotBroken)
{
    // 8000 × 8000 in 4:2:0: 1,000 × 1,000 luma blocks and two 500 × 500 chroma, 128 bytes each,
    // held whole by a progressive decode: 183 MiB before a pixel comes out.
    const std::string& progressive = HugeProgressive();
    ASSERT_LT(progressive.size(), 2 * MiB);
    std::string frame16 = ProgressiveJpeg(64, 64);
    struct Case {
        const char* name;
        const std::string& bytes;
        QSize box;
        std::uint64_t budget;
        Decoded::Status status;
        QSize image;
    };
    // 2,000 × 1,000 pixels at 4 bytes are 8,000,000 bytes, about 7.6 MiB: over the row with 7 MiB
    // and within those with 10. The box is square, the picture is not, so 256 × 256 yields 256 ×
    // 128.
    const std::string png16 = Png16(2000, 1000);
    const std::string interlaced = Png16(2000, 1000, true);
    const Case cases[] = {
        {"a huge progressive JPEG over the window's budget", progressive, QSize(256, 256),
         thumbnails::WindowDecodeBudget, Decoded::TooLarge, QSize(0, 0)},
        {"a 16-bit PNG: 4 bytes a pixel once decoded", png16, QSize(256, 256), 7 * MiB, Decoded::TooLarge, QSize(0, 0)},
        {"the same within its cost", png16, QSize(256, 256), 10 * MiB, Decoded::Whole, QSize(256, 128)},
        {"an interlaced 16-bit PNG", interlaced, QSize(256, 256), 10 * MiB, Decoded::Whole, QSize(256, 128)},
        {"1:1 of the progressive JPEG", progressive, QSize(), thumbnails::CommandDecodeBudget, Decoded::TooLarge,
         QSize(0, 0)},
        {"a small one at 1:1", frame16, QSize(), 8 * MiB, Decoded::Whole, QSize(64, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new budget for each row, as the limit is what the row varies.
        DecodeBudget budget(c.budget);
        const Decoded decoded = DecodeBytes(c.bytes, c.box, budget);
        EXPECT_EQ(decoded.status, c.status) << decoded.error;
        EXPECT_EQ(decoded.image.size(), c.image);
        if (c.status == Decoded::TooLarge) {
            EXPECT_EQ(decoded.error.rfind("太大（", 0), 0u) << decoded.error;
        }
    }
}

TEST(PictureDecode, AJpegIsStoppedAtItsHundredAndFirstScan)
{
    DecodeBudget budget(64 * MiB);
    const std::string& scans = ManyScans();
    QElapsedTimer timer;
    timer.start();
    const Decoded decoded = DecodeBytes(scans, QSize(256, 256), budget);
    std::printf("[ figure ] a JPEG of 2,000 scans: stopped after %lld ms\n", static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(decoded.status, Decoded::TooLarge);
    EXPECT_EQ(decoded.error, "太大（多于 100 次扫描）");
    // A hundred scans are still a picture.
    EXPECT_EQ(DecodeBytes(ProgressiveJpeg(512, 512, 100), QSize(256, 256), budget).status, Decoded::Whole);
}

TEST(PictureDecode, AStopEndsADecodeInTheMiddleOfAPicture)
{
    DecodeBudget budget(thumbnails::CommandDecodeBudget);
    std::stop_source stop;
    Decoded decoded;
    // If this test runs first, the huge picture is encoded inside this thread. That takes long, so
    // the loop below waits for the reservation and not for a fixed time.
    std::thread decoding([&] { decoded = DecodeBytes(HugeProgressive(), QSize(256, 256), budget, stop.get_token()); });
    // Once its cost is reserved, the decode is under way.
    while (budget.InUse() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Gives the decode time to get from its reservation into the picture, so that the stop meets
    // it at work.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QElapsedTimer timer;
    timer.start();
    stop.request_stop();
    // `decoded` is written by the other thread and may be read only after the join.
    decoding.join();
    std::printf("[ figure ] a stop mid-decode returned after %lld ms\n", static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(decoded.status, Decoded::Stopped);
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(PictureDecode, DecodesWaitForTheBudgetAndAStopEndsTheWait)
{
    DecodeBudget budget(10 * MiB);
    // 9 of 10 MiB are taken, so a decode of about 5 MiB finds 1 free and has to wait, though it
    // would fit the budget as a whole and is not too large.
    std::optional<DecodeBudget::Reservation> held = budget.Reserve(9 * MiB);
    ASSERT_TRUE(held);
    const std::string jpeg = JpegBytes(1000, 1000);  // costs about 5 MiB: waits for the 9
    std::stop_source stop;
    Decoded stopped;
    std::thread waiting([&] { stopped = DecodeBytes(jpeg, QSize(), budget, stop.get_token()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
    waiting.join();
    EXPECT_EQ(stopped.status, Decoded::Stopped);

    Decoded whole;
    std::thread later([&] { whole = DecodeBytes(jpeg, QSize(), budget); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Destroying the reservation gives the 9 MiB back, which lets the waiting decode go on.
    held.reset();
    later.join();
    EXPECT_EQ(whole.status, Decoded::Whole);
    EXPECT_EQ(whole.image.size(), QSize(1000, 1000));
    EXPECT_EQ(budget.InUse(), 0u);
}

// In a process of its own, for its peak memory: what the command's budget lets through.
TEST(PictureDecode, PeakMemoryStaysWithinTheBudget)
{
    TempDir dir;
    WriteFile(dir.Join("progressive.jpg"), HugeProgressive());
    WriteFile(dir.Join("deep.png"), Png16(5000, 5000));
    // A picture whose text chunks inflate to a gigabyte.
    std::string bombs;
    const QByteArray inflated(1 << 20, 'x');
    // qCompress puts four bytes of length before the zlib stream; a PNG text chunk wants the bare
    // stream.
    const std::string bomb = qCompress(inflated).mid(4).toStdString();
    for (int i = 0; i < 1000; ++i) {
        // The two zeros are the end of the keyword and the compression method, deflate.
        bombs += PngChunk("zTXt", "K" + std::to_string(i) + std::string(2, '\0') + bomb);
    }
    WriteFile(dir.Join("text.png"), PngWithChunks(bombs));
    struct Case {
        const char* file;
        unsigned budgetMiB;
        std::string output;
    };
    // The output begins with the status as a number, 0 for Whole and 2 for TooLarge, then the size
    // and the reason. Each heavy picture appears once under a limit that holds it and once under
    // one it exceeds: 189 MB fits 224 but not 128, 97 MB fits 224 but not 64.
    const Case cases[] = {
        {"progressive.jpg", 224, "0 256x256 "},
        {"progressive.jpg", 128, "2 0x0 太大（8000×8000，解码需 189 MB，上限 128 MB）"},
        {"deep.png", 224, "0 256x256 "},
        {"deep.png", 64, "2 0x0 太大（5000×5000，解码需 97 MB，上限 64 MB）"},
        {"text.png", 64, "0 1x1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::to_string(c.budgetMiB));
        QElapsedTimer timer;
        timer.start();
        // The path names this process by its number, since /proc/self would mean whichever process
        // looks it up. With --decode and its three values the child has the five arguments that
        // main checks for.
        ChildProcess child("/proc/" + std::to_string(getpid()) + "/exe --decode " + dir.Join(c.file) + " "
                           + std::to_string(c.budgetMiB) + " 256");
        EXPECT_EQ(child.Wait(), 0);
        std::printf("[ figure ] %s under %u MiB: peak %ld MB, %lld ms\n", c.file, c.budgetMiB, child.PeakKb() / 1024,
                    static_cast<long long>(timer.elapsed()));
        EXPECT_EQ(child.Output(), c.output + "\n");
        EXPECT_EQ(child.Errors(), "");
        // The budget plus what a process of Qt holds without any picture.
        if (PeakIsMeaningful) {
            // For 224 MiB the limit is 272 MiB, or 278,528 KB.
            EXPECT_LT(child.PeakKb(), static_cast<long>(c.budgetMiB + 48) * 1024);
        }
    }
}

}  // namespace
}  // namespace qm::test
