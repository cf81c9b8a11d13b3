// Writes a tree of JPEGs shaped like a full download's pictures: skin posters 1920x882,
// mobile pictures 1080x1920, skin heads 200x200 and hero heads 150x150, each different
// (smooth colour fields, flat blocks with edges, and grain, from its own seed), so that
// the thumbnail bench decodes pictures of realistic size and content.
//
//   thumbnail_tree OUTPUT_ROOT [HEROES]      (writes OUTPUT_ROOT/王者荣耀/...)

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Random {
    std::uint64_t state;
    std::uint64_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

std::vector<unsigned char> Picture(int width, int height, std::uint64_t seed, int grain)
{
    Random random{seed * 0x9E3779B97F4A7C15ull + 1};
    std::vector<float> columns(static_cast<std::size_t>(width) * 3);
    std::vector<float> rows(static_cast<std::size_t>(height) * 3);
    for (int c = 0; c < 3; ++c) {
        const double base = 40 + random.Unit() * 150;
        const double fx = 0.002 + random.Unit() * 0.02, px = random.Unit() * 6.3, ax = 20 + random.Unit() * 60;
        const double fy = 0.002 + random.Unit() * 0.02, py = random.Unit() * 6.3, ay = 20 + random.Unit() * 60;
        for (int x = 0; x < width; ++x) {
            columns[static_cast<std::size_t>(x) * 3 + c] = static_cast<float>(base + ax * std::sin(fx * x + px));
        }
        for (int y = 0; y < height; ++y) {
            rows[static_cast<std::size_t>(y) * 3 + c] = static_cast<float>(ay * std::sin(fy * y + py));
        }
    }
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = &pixels[static_cast<std::size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            const std::uint64_t noise = random.Next();
            for (int c = 0; c < 3; ++c) {
                const int n = static_cast<int>((noise >> (c * 16)) & 0xFF) * grain / 256 - grain / 2;
                const float v =
                    columns[static_cast<std::size_t>(x) * 3 + c] + rows[static_cast<std::size_t>(y) * 3 + c];
                row[x * 3 + c] = static_cast<unsigned char>(std::clamp(static_cast<int>(v) + n, 0, 255));
            }
        }
    }
    // Flat blocks: the hard edges that figures and text give a real picture.
    const int blocks = 6 + random.Below(10);
    for (int b = 0; b < blocks; ++b) {
        const int w = 8 + random.Below(std::max(1, width / 3)), h = 8 + random.Below(std::max(1, height / 3));
        const int x0 = random.Below(width), y0 = random.Below(height);
        const unsigned char colour[3] = {static_cast<unsigned char>(random.Below(256)),
                                         static_cast<unsigned char>(random.Below(256)),
                                         static_cast<unsigned char>(random.Below(256))};
        for (int y = y0; y < std::min(height, y0 + h); ++y) {
            for (int x = x0; x < std::min(width, x0 + w); ++x) {
                for (int c = 0; c < 3; ++c) {
                    unsigned char& p = pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c];
                    p = static_cast<unsigned char>((p + 3 * colour[c]) / 4);
                }
            }
        }
    }
    return pixels;
}

bool WriteJpeg(const fs::path& path, int width, int height, const std::vector<unsigned char>& pixels)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&pixels[static_cast<std::size_t>(info.next_scanline) * width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: thumbnail_tree OUTPUT_ROOT [HEROES]\n";
        return 2;
    }
    const fs::path tree = fs::path(argv[1]) / "王者荣耀";
    const int heroes = argc > 2 ? std::stoi(argv[2]) : 115;
    struct Kind {
        const char* folder;
        int width, height, grain;
    };
    // Grain sets the bytes: posters come out near 700 KB, mobile pictures near 550 KB.
    const Kind poster{"SkinBig", 1920, 882, 48}, mobile{"SkinMobile", 1080, 1920, 36},
        skinHead{"SkinHead", 200, 200, 40}, head{"HeroHead", 150, 150, 40};
    std::uint64_t seed = 1;
    std::uint64_t bytes = 0;
    int files = 0;
    for (int h = 0; h < heroes; ++h) {
        const std::string hero = "英雄" + std::to_string(h + 1);
        // 3 to 4 skins a hero, as the game has on average.
        const int skins = 3 + (h % 4 == 0 ? 1 : 0) - (h % 9 == 0 ? 1 : 0) + (h % 3 == 0 ? 1 : 0);
        std::vector<std::pair<const Kind*, fs::path>> pictures;
        pictures.push_back({&head, tree / head.folder / (hero + ".jpg")});
        for (int s = 1; s <= skins; ++s) {
            const std::string skin = hero + "_皮肤" + std::to_string(s) + ".jpg";
            pictures.push_back({&poster, tree / poster.folder / hero / skin});
            pictures.push_back({&mobile, tree / mobile.folder / hero / skin});
            pictures.push_back({&skinHead, tree / skinHead.folder / hero / skin});
        }
        for (const auto& [kind, path] : pictures) {
            fs::create_directories(path.parent_path());
            if (!WriteJpeg(path, kind->width, kind->height, Picture(kind->width, kind->height, seed++, kind->grain))) {
                std::cerr << "cannot write " << path << '\n';
                return 1;
            }
            bytes += fs::file_size(path);
            ++files;
        }
    }
    std::cout << files << " pictures, " << bytes / 1000000 << " MB\n";
    return 0;
}
