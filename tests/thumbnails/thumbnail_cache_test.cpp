/*
 * Exercises the thumbnail cache and the PNG text code beneath it on real files in temporary
 * folders. The cache tests write a picture with a chosen modification time, call Get, then check
 * the returned status, image and reason against what lies on disk. Picture times carry much of the
 * logic: rewriting a picture under the same time leaves its cached entry valid, while moving the
 * time forward forces new work. The PNG tests build files chunk by chunk, or encode them with the
 * writer, and read the keys back. One test changes the process-wide run directory and has to put
 * it back before it ends.
 */
#include "thumbnails/thumbnail_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/contained_path.h"
#include "platform/run_directory.h"
#include "tests/support/temp_dir.h"
#include "tests/thumbnails/heavy_pictures.h"
#include "tests/thumbnails/pictures.h"
#include "thumbnails/file_uri.h"
#include "thumbnails/png_text.h"
#include "thumbnails/png_write.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using thumbnails::Flavor;
using thumbnails::Outcome;
using thumbnails::ThumbnailCache;

// Default picture time in seconds. Being fixed, it lets a test swap a picture's bytes without the
// cache seeing a newer picture.
constexpr long Noon = 1700000000;

// Builds the expected file name apart from the cache, so that a test compares two computations.
// The hash is taken over the escaped URI, not the path, and gives 32 hex digits before ".png".
std::string Md5Png(const std::string& uri)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex().toStdString()
           + ".png";
}

// The mask keeps the permission bits together with set-id and sticky, so a stray special bit fails
// a comparison too. The struct starts zeroed, so a path that cannot be read shows up as mode 0,
// which no test expects.
unsigned Mode(const fs::path& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Folds "no readable PNG" and "key absent" into one marker string, so a failing comparison prints
// a plain mismatch instead of throwing from at().
std::string Key(const fs::path& png, const std::string& key)
{
    const auto text = thumbnails::ReadPngText(png);
    if (!text || !text->contains(key)) {
        return "(none)";
    }
    return text->at(key);
}

// Dot files are listed too, so a leftover hidden temporary is seen. The order is whatever the
// directory gives; callers therefore compare single-entry lists, counts or emptiness. A missing
// folder throws.
std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// A picture written at `path` with the given modification time.
void Picture(const std::string& path, const std::string& bytes, long mtime = Noon)
{
    // The time has to be set last, because writing the bytes moves it to the present.
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, bytes);
    SetMTime(path, mtime);
}

// Walks one picture through a first Large thumbnail, a second request that finds it current, and a
// Normal one, checking names, keys and modes on the way.
TEST(ThumbnailCache, NameKeysAndModesFollowTheStandard)
{
    TempDir dir;
    // Needs XDG_CACHE_HOME in the test's environment: a path cannot be built from the null that
    // getenv gives for an unset name.
    EXPECT_EQ(thumbnails::DefaultCacheRoot(), fs::path(getenv("XDG_CACHE_HOME")) / "thumbnails");
    // Non-ASCII, a space and "#" are escaped; "(" stays, as GLib writes it.
    const std::string picture = dir.Join("王者/王 #(1).jpg");
    // Written out by hand instead of calling FileUri, so the escaping itself is under test. The
    // temporary folder's path goes in as it is and so must hold nothing that needs escaping.
    const std::string uri = "file://" + dir.Path() + "/%E7%8E%8B%E8%80%85/%E7%8E%8B%20%23(1).jpg";
    const std::string bytes = JpegBytes(600, 300);
    Picture(picture, bytes);
    const fs::path root = dir.Join("cache/thumbnails");
    ThumbnailCache cache(root);

    const Outcome made = cache.Get(picture, Flavor::Large);
    ASSERT_EQ(made.status, Outcome::Made) << made.reason;
    EXPECT_EQ(made.thumbnail, root / "large" / Md5Png(uri));
    EXPECT_EQ(cache.PathFor(picture, Flavor::Large), made.thumbnail);
    // 600×300 is fitted into a 256 box: the width becomes 256 and the height 300 × 256 / 600 =
    // 128. The next check decodes the stored file, as the returned image alone would not show what
    // was written.
    EXPECT_EQ(made.image.size(), QSize(256, 128));
    EXPECT_EQ(QImage(QString::fromStdString(made.thumbnail.string())).size(), QSize(256, 128));

    EXPECT_EQ(Key(made.thumbnail, "Thumb::URI"), uri);
    EXPECT_EQ(Key(made.thumbnail, "Thumb::MTime"), std::to_string(Noon));
    EXPECT_EQ(Key(made.thumbnail, "Thumb::Size"), std::to_string(bytes.size()));
    EXPECT_EQ(Key(made.thumbnail, "Thumb::Image::Width"), "600");
    EXPECT_EQ(Key(made.thumbnail, "Thumb::Image::Height"), "300");
    // A result of 0 from rfind with start 0 means "begins with"; what follows the name is left
    // open.
    EXPECT_EQ(Key(made.thumbnail, "Software").rfind("Quillmere ", 0), 0u);

    EXPECT_EQ(Mode(made.thumbnail), 0600u);
    EXPECT_EQ(Mode(root), 0700u);
    EXPECT_EQ(Mode(root / "large"), 0700u);
    EXPECT_EQ(FilesIn(root / "large"), std::vector<std::string>{Md5Png(uri)});  // no temporary left

    // Each flavour is current on its own: a Large thumbnail on disk does not make the Normal one
    // current.
    EXPECT_TRUE(cache.IsCurrent(picture, Flavor::Large));
    EXPECT_FALSE(cache.IsCurrent(picture, Flavor::Normal));
    const Outcome again = cache.Get(picture, Flavor::Large);
    EXPECT_EQ(again.status, Outcome::Current);
    EXPECT_EQ(again.image.size(), QSize(256, 128));
    const Outcome normal = cache.Get(picture, Flavor::Normal);
    EXPECT_EQ(normal.status, Outcome::Made);
    EXPECT_EQ(normal.thumbnail, root / "normal" / Md5Png(uri));
    EXPECT_EQ(normal.image.size(), QSize(128, 64));
}

// Shows that a smaller thumbnail can come from the larger one without decoding the picture again.
TEST(ThumbnailCache, ANormalThumbnailShrinksACurrentLargeOne)
{
    TempDir dir;
    const std::string picture = dir.Join("海报.jpg");
    Picture(picture, JpegBytes(600, 300));
    ThumbnailCache cache(dir.Join("thumbnails"));
    ASSERT_EQ(cache.Get(picture, Flavor::Large).status, Outcome::Made);
    // Bytes that do not decode, at the same time: only the large thumbnail can give it.
    Picture(picture, "not a picture", Noon);

    const Outcome normal = cache.Get(picture, Flavor::Normal);
    ASSERT_EQ(normal.status, Outcome::Made) << normal.reason;
    EXPECT_EQ(normal.image.size(), QSize(128, 64));
    EXPECT_TRUE(cache.IsCurrent(picture, Flavor::Normal));
    // The two keys have different sources. The width of 600 can come only from the large
    // thumbnail, since the present bytes have no dimensions, while the size of 13 is the length of
    // "not a picture", the file as it is now.
    EXPECT_EQ(Key(normal.thumbnail, "Thumb::Image::Width"), "600");
    EXPECT_EQ(Key(normal.thumbnail, "Thumb::Size"), "13");
    EXPECT_EQ(Mode(normal.thumbnail), 0600u);

    // Once the picture changes, the large thumbnail is no longer its own.
    Picture(picture, "not a picture", Noon + 60);
    // Both stored thumbnails carry the old time, so neither counts any more. The bytes have to be
    // decoded, and they fail.
    EXPECT_EQ(cache.Get(picture, Flavor::Normal).status, Outcome::Broken);
}

// Covers a wide, a tall, a small and a square picture, and one with transparency, each against a
// hand-computed size.
TEST(ThumbnailCache, SizesKeepTheAspectAndNeverEnlarge)
{
    struct SizeCase {
        const char* name;
        QSize picture;
        bool png;
        Flavor flavor;
        QSize thumbnail;
    };
    // Sides are rounded to the nearest pixel: 882 × 256 / 1920 = 117.6 gives 118, and 200 × 256 /
    // 300 = 170.67 gives 171. The 150×150 picture already fits the 256 box and keeps its size.
    const SizeCase cases[] = {
        {"poster", {1920, 882}, false, Flavor::Large, {256, 118}},
        {"mobile picture", {1080, 1920}, false, Flavor::Normal, {72, 128}},
        {"hero head", {150, 150}, false, Flavor::Large, {150, 150}},
        {"skin head", {200, 200}, false, Flavor::Normal, {128, 128}},
        {"PNG icon with alpha", {300, 200}, true, Flavor::Large, {256, 171}},
    };
    TempDir dir;
    ThumbnailCache cache(dir.Join("thumbnails"));
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = dir.Join(std::string(c.name) + (c.png ? ".png" : ".jpg"));
        // Built for each case but encoded just for the PNG one. The clear corner pixel gives that
        // picture real transparency, which the alpha check below expects to survive scaling; the
        // JPEG cases must come back without an alpha channel.
        QImage alpha = TestPicture(c.picture.width(), c.picture.height()).convertToFormat(QImage::Format_ARGB32);
        alpha.setPixel(0, 0, qRgba(0, 0, 0, 0));
        Picture(picture, c.png ? PngBytes(alpha) : JpegBytes(c.picture.width(), c.picture.height()));
        const Outcome outcome = cache.Get(picture, c.flavor);
        ASSERT_EQ(outcome.status, Outcome::Made) << outcome.reason;
        EXPECT_EQ(outcome.image.size(), c.thumbnail);
        EXPECT_EQ(outcome.image.hasAlphaChannel(), c.png);
        EXPECT_EQ(Key(outcome.thumbnail, "Thumb::Image::Width"), std::to_string(c.picture.width()));
    }
}

// Checks both that a later picture time leads to a new thumbnail and that the new file takes the
// old one's name without touching the old one's contents.
TEST(ThumbnailCache, AChangedPictureIsMadeAgainAndReplacedByRename)
{
    TempDir dir;
    const std::string picture = dir.Join("skin.jpg");
    Picture(picture, JpegBytes(400, 400, 1));
    ThumbnailCache cache(dir.Join("thumbnails"));
    const Outcome first = cache.Get(picture, Flavor::Large);
    ASSERT_EQ(first.status, Outcome::Made);
    // A second name for the first file: a rename leaves it whole, a rewrite in place would not.
    const std::string old = dir.Join("old.png");
    // A hard link works only within one filesystem, so both names stay below the same temporary
    // folder.
    ASSERT_EQ(link(first.thumbnail.c_str(), old.c_str()), 0);
    const std::string oldBytes = ReadFile(old);

    Picture(picture, JpegBytes(300, 600, 2), Noon + 60);
    EXPECT_FALSE(cache.IsCurrent(picture, Flavor::Large));
    const Outcome second = cache.Get(picture, Flavor::Large);
    ASSERT_EQ(second.status, Outcome::Made);
    EXPECT_EQ(second.image.size(), QSize(128, 256));
    EXPECT_EQ(Key(second.thumbnail, "Thumb::MTime"), std::to_string(Noon + 60));
    // The extra name still leads to the first file. Unchanged bytes here mean the second thumbnail
    // was written to a file of its own.
    EXPECT_EQ(ReadFile(old), oldBytes);
    EXPECT_EQ(Mode(second.thumbnail), 0600u);
}

// Plants a thumbnail under the exact name the cache would use, with keys that match or miss in one
// respect, and sees whether it is taken or replaced.
TEST(ThumbnailCache, AnotherProgramsThumbnailIsUsedWhileItMatches)
{
    struct ForeignCase {
        const char* name;
        bool sameUri;
        long mtime;
        Outcome::Status status;
    };
    // A mismatch in either key is enough for a remake, and one second's difference in time counts.
    const ForeignCase cases[] = {
        {"matching", true, Noon, Outcome::Current},
        {"older picture time", true, Noon - 1, Outcome::Made},
        {"another address", false, Noon, Outcome::Made},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string picture = dir.Join("头像.jpg");
        Picture(picture, JpegBytes(500, 500));
        ThumbnailCache cache(dir.Join("thumbnails"));
        // Size and colour betray the source: a thumbnail made from the 500×500 picture would be
        // 256×256, so a blue 200×100 image can only be the planted one.
        QImage foreign(200, 100, QImage::Format_RGB32);
        foreign.fill(Qt::blue);
        const std::string uri = thumbnails::FileUri(picture);
        // The added "x" changes the key inside the PNG but not the file name, which is taken from
        // the real picture. The case is thus a file in the right place that speaks of another
        // address.
        foreign.setText("Thumb::URI", QString::fromStdString(c.sameUri ? uri : uri + "x"));
        foreign.setText("Thumb::MTime", QString::number(c.mtime));
        foreign.setText("Software", "GNOME::ThumbnailFactory");
        const fs::path path = cache.PathFor(picture, Flavor::Large);
        fs::create_directories(path.parent_path());
        const std::string foreignBytes = PngBytes(foreign);
        // Qt compresses a text over 40 characters into zTXt; it must still be read back.
        ASSERT_NE(foreignBytes.find("zTXtThumb::URI"), std::string::npos);
        WriteFile(path.string(), foreignBytes);

        EXPECT_EQ(cache.IsCurrent(picture, Flavor::Large), c.status == Outcome::Current);
        const Outcome outcome = cache.Get(picture, Flavor::Large);
        EXPECT_EQ(outcome.status, c.status);
        if (c.status == Outcome::Current) {
            EXPECT_EQ(outcome.image.size(), QSize(200, 100));
            EXPECT_EQ(outcome.image.pixel(10, 10), qRgb(0, 0, 255));
            // A thumbnail that is taken must be left byte for byte as the other program wrote it,
            // not saved again.
            EXPECT_EQ(ReadFile(path.string()), foreignBytes);
        } else {
            EXPECT_EQ(Key(path, "Software").rfind("Quillmere ", 0), 0u);
        }
    }
}

// Each kind of damage must give a reason, no image, no thumbnail, and an entry in the failure
// folder that holds back further attempts until the picture's time changes.
TEST(ThumbnailCache, ABrokenPictureGetsAFailureEntryAndWaitsUntilItChanges)
{
    const std::string jpeg = JpegBytes(800, 400, 3);
    std::string corrupt = jpeg;
    // Garbage over the middle of the scan data: Qt's reader still returns a picture.
    for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; ++i) {
        corrupt[i] = static_cast<char>(i * 7);
    }
    struct BrokenCase {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    // Reasons are matched as substrings. Those that stop at the opening bracket leave the detail
    // after it open; the others pin the whole text.
    const BrokenCase cases[] = {
        {"cut-off JPEG", jpeg.substr(0, jpeg.size() * 6 / 10), "数据不完整（Premature end of JPEG file）"},
        {"corrupt JPEG data", corrupt, "数据损坏（"},
        {"a web page saved as .jpg", "<html><body>404</body></html>", "格式不支持（"},
        {"empty file", "", "数据不完整（文件是空的）"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string picture = dir.Join("坏的 图片.jpg");
        Picture(picture, c.bytes);
        const fs::path root = dir.Join("thumbnails");
        ThumbnailCache cache(root);

        const Outcome broken = cache.Get(picture, Flavor::Large);
        EXPECT_EQ(broken.status, Outcome::Broken);
        EXPECT_NE(broken.reason.find(c.reason), std::string::npos) << broken.reason;
        EXPECT_TRUE(broken.image.isNull());
        // Failure entries lie in a folder named after the program and its version, under the same
        // hashed name a thumbnail would have. Entries of one version are therefore not found under
        // the folder of another.
        const fs::path entry =
            root / "fail" / (std::string("quillmere-") + QM_TEST_VERSION) / Md5Png(thumbnails::FileUri(picture));
        // For a broken picture the outcome's path points at the failure entry, not at the place
        // where the thumbnail would have gone.
        EXPECT_EQ(broken.thumbnail, entry);
        EXPECT_EQ(Key(entry, "Thumb::URI"), thumbnails::FileUri(picture));
        EXPECT_EQ(Key(entry, "Thumb::MTime"), std::to_string(Noon));
        EXPECT_EQ(Mode(entry), 0600u);
        EXPECT_FALSE(fs::exists(cache.PathFor(picture, Flavor::Large)));

        // Good bytes under the same time are not looked at: the entry still stands.
        Picture(picture, jpeg);
        const Outcome still = cache.Get(picture, Flavor::Large);
        EXPECT_EQ(still.status, Outcome::Broken);
        EXPECT_EQ(still.reason, broken.reason);
        // A new time is a new picture.
        SetMTime(picture, Noon + 1);
        EXPECT_EQ(cache.Get(picture, Flavor::Large).status, Outcome::Made);
    }
}

// Each case crosses a different limit, and all must end as TooLarge with the exact reason and
// without a failure entry.
TEST(ThumbnailCache, APictureTooLargeToDecodeIsNoFailure)
{
    const std::string jpeg = JpegBytes(800, 400, 3);
    // A picture that says it is 60000 × 60000 (its frame header patched): not decoded.
    std::string huge = jpeg;
    // FF C0 opens a baseline JPEG's frame header. After the two marker bytes come two of length
    // and one of precision, so height and width start at offset 5 and take four bytes. EA 60 is
    // 60000 in big-endian order.
    const std::size_t frame = huge.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    huge.replace(frame + 5, 4, "\xEA\x60\xEA\x60");
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    // The second case is a good JPEG with 33 MiB of zeros behind it, so its size alone rules it
    // out. The third has 8000 × 8000 = 64,000,000 pixels, exactly the number the first reason
    // allows, so the memory budget has to stop it.
    const Case cases[] = {
        {"too many pixels", huge, "太大（60000×60000，多于 6400 万像素）"},
        {"a file larger than any download", jpeg + std::string(std::size_t{33} << 20, '\0'), "太大（文件大于 32 MB）"},
        {"more coefficients than the budget", HugeProgressive(), "太大（8000×8000，解码需 189 MB，上限 128 MB）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string picture = dir.Join("大.jpg");
        Picture(picture, c.bytes);
        ThumbnailCache cache(dir.Join("thumbnails"));
        const Outcome outcome = cache.Get(picture, Flavor::Large);
        EXPECT_EQ(outcome.status, Outcome::TooLarge);
        EXPECT_EQ(outcome.reason, c.reason);
        // Another program with a larger budget may still make it: no failure entry.
        EXPECT_FALSE(fs::exists(cache.FailurePathFor(picture)));
    }
}

// The cache is shared with every program of the desktop: what lies where a thumbnail goes is
// never followed, waited on or written through.
TEST(ThumbnailCache, WhatLiesWhereAThumbnailGoesIsReplacedNotFollowed)
{
    const std::string jpeg = JpegBytes(600, 300);
    struct Case {
        const char* name;
        std::function<void(const fs::path& thumbnail, const fs::path& outside)> place;
    };
    // Opening a pipe to read can block until a writer appears, so a cache that simply opened the
    // path could hang here. The link leads to a thumbnail with matching keys. The folder cannot be
    // replaced by renaming a file over it.
    const Case cases[] = {
        {"a named pipe", [](const fs::path& thumbnail, const fs::path&) { mkfifo(thumbnail.c_str(), 0600); }},
        {"a link to a file outside",
         [](const fs::path& thumbnail, const fs::path& outside) { fs::create_symlink(outside, thumbnail); }},
        {"a folder", [](const fs::path& thumbnail, const fs::path&) { fs::create_directory(thumbnail); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string picture = dir.Join("p.jpg");
        Picture(picture, jpeg);
        ThumbnailCache cache(dir.Join("thumbnails"));
        // A current thumbnail of the picture, made elsewhere: a link to it is still not taken.
        ThumbnailCache elsewhere(dir.Join("elsewhere"));
        // Must run before the link is placed: it creates the target, whose name and keys fit this
        // same picture. If the link were followed, Get would answer Current instead of Made.
        ASSERT_EQ(elsewhere.Get(picture, Flavor::Large).status, Outcome::Made);
        const fs::path outside = elsewhere.PathFor(picture, Flavor::Large);
        const std::string outsideBytes = ReadFile(outside);
        const fs::path thumbnail = cache.PathFor(picture, Flavor::Large);
        fs::create_directories(thumbnail.parent_path());
        c.place(thumbnail, outside);

        const Outcome outcome = cache.Get(picture, Flavor::Large);
        // symlink_status looks at the entry itself. With plain status, a link left in place would
        // pass for the regular file it points to.
        if (fs::is_directory(fs::symlink_status(thumbnail))) {
            EXPECT_EQ(outcome.status, Outcome::CacheUnusable) << outcome.reason;
            // The image is still handed back although it could not be stored, so a caller needs to
            // look at more than the status.
            EXPECT_EQ(outcome.image.size(), QSize(256, 128));
        } else {
            EXPECT_EQ(outcome.status, Outcome::Made) << outcome.reason;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(thumbnail)));
        }
        EXPECT_EQ(ReadFile(outside), outsideBytes);
        // One entry means the temporary is gone as well, even in the folder case, where the final
        // step did not succeed.
        EXPECT_EQ(FilesIn(thumbnail.parent_path()).size(), 1u);
    }
}

// The window's loader names pictures by their full paths: below the output root a folder
// swapped for a link since the walk is not followed to a picture outside the tree.
TEST(ThumbnailCache, APictureBelowTheOutputRootIsNotReachedThroughALink)
{
    TempDir dir;
    // This setting belongs to the whole process and decides what ContainedRoot returns, so it
    // comes before that call. The checks below use EXPECT, which carries on after a failure, so
    // that the line restoring the directory is still reached.
    platform::SetRunDirectory(dir.Path());
    const fs::path tree = platform::ContainedRoot();
    Picture(dir.Join("outside/p.jpg"), JpegBytes(600, 300));
    Picture((tree / "Skins/p.jpg").string(), JpegBytes(600, 300));
    fs::create_directory_symlink(dir.Join("outside"), tree / "Linked");
    ThumbnailCache cache(dir.Join("thumbnails"));

    // The same kind of picture in a real folder works, which leaves the link as the sole reason
    // for the refusal that follows.
    EXPECT_EQ(cache.Get(tree / "Skins/p.jpg", Flavor::Large).status, Outcome::Made);
    const Outcome linked = cache.Get(tree / "Linked/p.jpg", Flavor::Large);
    // Failed, not Broken: the picture was never read, so nothing is held against its contents.
    EXPECT_EQ(linked.status, Outcome::Failed);
    EXPECT_EQ(linked.reason, "Linked 是链接，不是文件夹");
    EXPECT_TRUE(linked.image.isNull());
    EXPECT_FALSE(fs::exists(cache.PathFor(tree / "Linked/p.jpg", Flavor::Large)));
    platform::SetRunDirectory(platform::ExecutableDirectory());
}

// Puts an obstacle at the cache root or one level below it and checks that the reason names the
// folder actually in the way.
TEST(ThumbnailCache, ACacheThatCannotBeWrittenIsSaidSoWithItsFolder)
{
    struct Case {
        const char* name;
        std::string root;                                 // below the test's folder
        std::function<void(const TempDir& dir)> prepare;  // what is in the way
        std::string folder;                               // named in the reason
    };
    // The third case links "large" to an empty folder. Writing there would succeed if the link
    // were followed, so the refusal has to come from noticing the link.
    const Case cases[] = {
        {"a file where the cache goes", "cache/thumbnails",
         [](const TempDir& dir) { Picture(dir.Join("cache/thumbnails"), "x"); }, "cache/thumbnails"},
        {"a file where its folders go", "cache/thumbnails",
         [](const TempDir& dir) { Picture(dir.Join("cache/thumbnails/large"), "x"); }, "cache/thumbnails/large"},
        {"a link where its folders go", "cache/thumbnails",
         [](const TempDir& dir) {
             fs::create_directories(dir.Join("cache/thumbnails"));
             fs::create_directories(dir.Join("other"));
             fs::create_directory_symlink(dir.Join("other"), dir.Join("cache/thumbnails/large"));
         },
         "cache/thumbnails/large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string picture = dir.Join("p.jpg");
        Picture(picture, JpegBytes(600, 300));
        c.prepare(dir);
        ThumbnailCache cache(dir.Join(c.root));
        const Outcome outcome = cache.Get(picture, Flavor::Large);
        EXPECT_EQ(outcome.status, Outcome::CacheUnusable);
        // Compared as a prefix up to the opening bracket, since the detail after it is not fixed
        // here.
        EXPECT_EQ(outcome.reason.rfind("缩略图缓存无法写入：" + dir.Join(c.folder) + "（", 0), 0u) << outcome.reason;
        // The thumbnail was made all the same: the window can still show it.
        EXPECT_EQ(outcome.image.size(), QSize(256, 128));
        // "other" exists in the link case alone; there it must have stayed empty.
        EXPECT_TRUE(!fs::exists(dir.Join("other")) || FilesIn(dir.Join("other")).empty());
    }
}

// Sets old and fresh files side by side to pin down which names may be deleted, and after what
// age.
TEST(ThumbnailCache, ARunRemovesTheTemporariesAnEarlierOneLeft)
{
    TempDir dir;
    const fs::path root = dir.Join("thumbnails");
    const std::string md5 = std::string(32, 'a');
    // An hour back counts as stale and the present does not; where between them the limit lies is
    // left open.
    const long old = std::time(nullptr) - 3600;
    struct File {
        std::string name;
        long mtime;
        bool stays;
    };
    // Name and age both have to fit. The Ab12Cd file differs from the real thumbnail just by the
    // suffix after ".png", and the fresh temporary differs from the first entry in its age, not in
    // its pattern.
    const File files[] = {
        {"large/.quillmere-123-4-567", old, false},     // ours, old
        {"normal/" + md5 + ".png.Ab12Cd", old, false},  // an earlier version's, old
        {"fail/quillmere-" QM_TEST_VERSION "/.quillmere-9-9-9", old, false},
        {"large/.quillmere-123-5-890", std::time(nullptr), true},  // may be another run's, under way
        {"large/gnome-thumbnail-Ab12Cd", old, true},               // another program's
        {"large/" + md5 + ".png", old, true},                      // a thumbnail
    };
    for (const File& file : files) {
        Picture((root / file.name).string(), "x", file.mtime);
    }
    // The return value counts the files removed, here the three whose "stays" is false.
    EXPECT_EQ(ThumbnailCache(root).RemoveStaleTemporaries(), 3);
    for (const File& file : files) {
        EXPECT_EQ(fs::exists(root / file.name), file.stays) << file.name;
    }
}

// A picture that is not there gives a reason but leaves no failure entry; not even the folder for
// such entries is made.
TEST(ThumbnailCache, AMissingPictureFails)
{
    TempDir dir;
    ThumbnailCache cache(dir.Join("thumbnails"));
    const Outcome outcome = cache.Get(dir.Join("gone.jpg"), Flavor::Large);
    EXPECT_EQ(outcome.status, Outcome::Failed);
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_FALSE(fs::exists(dir.Join("thumbnails/fail")));
}

// Lays out one PNG chunk: a four-byte big-endian length, the type, the data and four bytes in the
// checksum's place. The length counts the data alone, so a chunk takes 12 bytes more than its
// data, and the filler must stay four bytes long for the next chunk to be found.
std::string Chunk(const std::string& type, const std::string& data)
{
    const auto length = static_cast<std::uint32_t>(data.size());
    std::string chunk{static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                      static_cast<char>(length)};
    return chunk + type + data + "CRC!";  // checksums are not what the reader looks at
}

// The result is a whole zlib stream, header and check value included, which is the form zTXt and
// compressed iTXt chunks hold.
std::string Deflate(const std::string& text)
{
    return qCompress(QByteArray::fromStdString(text)).mid(4).toStdString();  // without Qt's length prefix
}

TEST(PngText, ReadsEveryKindOfTextChunkWhereverItLies)
{
    using namespace std::string_literals;
    // The length of 8 is spelled out for the signature. The header's 13 bytes are mere filler, as
    // these tests look at text and never at pixels.
    const std::string head = std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", std::string(13, '\1'));
    const std::string image = Chunk("IDAT", "pixels");
    const std::string end = Chunk("IEND", "");
    const std::string uri = "file:///tmp/%E7%8E%8B.jpg";
    struct TextCase {
        const char* name;
        std::string png;
        thumbnails::PngText expected;
    };
    // The s suffix keeps the embedded zeros, which a plain literal would be cut at. In zTXt the
    // keyword's zero is followed by a method byte. In iTXt come a compression flag, a method, a
    // language and a translated keyword, the last two ending in a zero. The cut-off case keeps 9
    // bytes: length, type and the single letter "C". The pairs before it are still returned.
    const TextCase cases[] = {
        {"tEXt in Latin-1", head + Chunk("tEXt", "Software\0caf\xE9"s) + image + end, {{"Software", "café"}}},
        {"zTXt", head + Chunk("zTXt", "Thumb::URI\0\0"s + Deflate(uri)) + image + end, {{"Thumb::URI", uri}}},
        {"iTXt compressed, after the image",
         head + image + Chunk("iTXt", "Reason\0\1\0zh\0\0"s + Deflate("图片已损坏")) + end,
         {{"Reason", "图片已损坏"}}},
        {"iTXt plain", head + Chunk("iTXt", "Reason\0\0\0\0\0坏"s) + end, {{"Reason", "坏"}}},
        {"cut off inside a chunk", head + Chunk("tEXt", "A\0b"s) + Chunk("tEXt", "C\0d"s).substr(0, 9), {{"A", "b"}}},
        {"nothing after IEND counts", head + end + Chunk("tEXt", "A\0b"s), {}},
        {"bad deflate data left out",
         head + Chunk("zTXt", "A\0\0garbage"s) + Chunk("tEXt", "B\0c"s) + end,
         {{"B", "c"}}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = thumbnails::ParsePngText(c.png);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.expected);
    }
    // Without the PNG signature there is no result at all, unlike the empty map for a PNG that
    // holds no text.
    EXPECT_FALSE(thumbnails::ParsePngText("GIF89a").has_value());
}

// Sends pixels and keys through the writer, then reads the pixels with Qt and the text with the
// project's own parser.
TEST(PngWrite, QtReadsBackThePixelsAndEveryKeyIsReadBack)
{
    QImage opaque = TestPicture(37, 21, 5);
    QImage translucent = TestPicture(20, 30, 6).convertToFormat(QImage::Format_ARGB32);
    // A faint colour exposes a detour through premultiplied alpha: at alpha 40, a red of 10 would
    // be stored as 2 and come back as about 13.
    translucent.setPixel(3, 4, qRgba(10, 20, 30, 40));
    // The values cover plain ASCII, a letter that Latin-1 can hold and characters it cannot, so
    // text beyond one simple encoding has to survive.
    const std::vector<std::pair<std::string, std::string>> text = {{"Thumb::URI", "file:///tmp/%E7%8E%8B.jpg"},
                                                                   {"Software", "Quillmere café"},
                                                                   {"X-Reason", "图片已损坏"}};
    for (const QImage& image : {opaque, translucent}) {
        SCOPED_TRACE(image.hasAlphaChannel() ? "RGBA" : "RGB");
        const std::string png = thumbnails::EncodePng(image, text);
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(QByteArray::fromStdString(png), "PNG"));
        // Qt may choose another pixel format on loading, so the image is converted back before the
        // comparison.
        EXPECT_EQ(decoded.convertToFormat(image.format()), image);
        const auto read = thumbnails::ParsePngText(png);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, thumbnails::PngText(text.begin(), text.end()));
    }
}

// Guards the two ways a text-heavy file can be costly, inflating small chunks and reading big
// plain ones, by showing that both stop early and keep what was read so far.
TEST(PngText, WhatAFileOfManyTextChunksCostsIsBounded)
{
    using namespace std::string_literals;
    // A thousand chunks, each inflating to 1 MiB from about a kilobyte.
    const std::string bomb = Deflate(std::string(1 << 20, 'x'));
    std::string compressed = Chunk("tEXt", "Thumb::URI\0file:///a.jpg"s);
    for (int i = 0; i < 1000; ++i) {
        compressed += Chunk("zTXt", "K" + std::to_string(i) + "\0\0"s + bomb);
    }
    const std::string head = std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", std::string(13, '\1'));
    // An octal escape takes up to three digits, so \0001 is a zero byte followed by the character
    // "1". Written as \01 it would be a single byte. This chunk lies last, which makes its absence
    // proof that reading stopped.
    const std::string tail = Chunk("tEXt", "Thumb::MTime\0001"s) + Chunk("IEND", "");
    TempDir dir;
    WriteFile(dir.Join("compressed"), head + compressed + tail);
    // Five hundred plain chunks of 1 MiB, their values left as holes in a sparse file (the
    // reader checks no CRC), so that the test does not write 500 MB.
    {
        std::string start = head + Chunk("tEXt", "Thumb::URI\0file:///a.jpg"s);
        const int fd = open(dir.Join("plain").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        off_t offset = static_cast<off_t>(start.size());
        ASSERT_EQ(pwrite(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
        for (int i = 0; i < 500; ++i) {
            const std::uint32_t length = 1 << 20;
            // Writes the length, the type and just the start of the data, such as "K0". The hole
            // behind it reads as zeros: the first ends the keyword and the rest form the value.
            const std::string header =
                std::string{char(length >> 24), char(length >> 16), char(length >> 8), char(length)} + "tEXtK"
                + std::to_string(i);
            ASSERT_EQ(pwrite(fd, header.data(), header.size(), offset), static_cast<ssize_t>(header.size()));
            // Steps over the whole chunk, the 1 MiB of data plus 12 bytes for length, type and
            // checksum, leaving the unwritten part as a hole.
            offset += 12 + length;
        }
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), offset), static_cast<ssize_t>(tail.size()));
        close(fd);
    }
    for (const char* name : {"compressed", "plain"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Join(name);
        const auto text = thumbnails::ReadPngText(path);
        ASSERT_TRUE(text.has_value());
        // The first chunks are read; reading stops long before the last.
        EXPECT_EQ(text->at("Thumb::URI"), "file:///a.jpg");
        // K0 is there and K3 is not, so the limit falls after one to three values of 1 MiB,
        // whether they were inflated or stored plainly.
        EXPECT_TRUE(text->contains("K0"));
        EXPECT_FALSE(text->contains("K3"));
        EXPECT_FALSE(text->contains("Thumb::MTime"));
    }
}

}  // namespace
}  // namespace qm::test
