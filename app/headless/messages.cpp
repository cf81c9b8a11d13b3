/*
 * Builds the texts that the commands print and returns them as UTF-8 strings, printing nothing
 * itself. The help is part literal, part generated: its list of types is made from the download
 * kinds and follows them, while the options and exit statuses are written by hand and must be kept
 * in step with the command line and exit_status.h.
 */
#include "app/headless/messages.h"

#include "app/present/captions.h"
#include "download/run_request.h"
#include "text/codepage.h"

#include "reasons/reasons.h"

namespace qm::headless {

// An empty reason is replaced by the general Unknown text. The reason is not escaped here, so a
// caller that prints the result passes it through SafeForTerminal, as Print does for a list.
std::string CatalogueFailureText(catalog::CatalogueKind list, const std::string& reason)
{
    const char* label = list == catalog::CatalogueKind::Heroes  ? "英雄列表"
                        : list == catalog::CatalogueKind::Items ? "装备列表"
                                                                : "铭文列表";
    return std::string(label) + "加载失败：" + (reason.empty() ? reasons::Render(reasons::Kind::Unknown) : reason);
}

std::string HelpText()
{
    std::string help =
        "用法：\n"
        "  quillmere                     打开窗口\n"
        "  quillmere download [--dir 目录] [--quiet | --verbose] 类型...\n"
        "                                下载所选类型的文件到 目录/王者荣耀\n"
        "  quillmere list heroes|items|inscriptions [--json]\n"
        "                                列出英雄、装备或铭文\n"
        "  quillmere thumbnails [--dir 目录]\n"
        "                                为 目录/王者荣耀 下的图片（.jpg、.png）生成缩略图，\n"
        "                                存入桌面共享的缩略图缓存（~/.cache/thumbnails）\n"
        "  quillmere --help | --version\n"
        "\n"
        "download 的选项：\n"
        "  --dir 目录       运行目录（默认与窗口相同）\n"
        "  -q, --quiet      只列出未能下载的文件\n"
        "  -v, --verbose    逐行打印窗口显示的每条进度\n"
        "thumbnails 的选项：\n"
        "  --dir 目录       运行目录（默认与窗口相同）\n"
        "list 的选项：\n"
        "  --json           每行一个 JSON 对象\n"
        "\n"
        "类型：\n";
    for (std::size_t k = 0; k < download::KindCount; ++k) {
        // Relies on the kinds being numbered from 0 to KindCount - 1 without gaps.
        const auto kind = static_cast<download::Kind>(k);
        std::string name(download::KindName(kind));
        // Pads to 13 bytes, so that the words line up with the hand-written `all` row, which has 3
        // letters and 10 spaces. A longer name would be cut.
        name.resize(13, ' ');
        help += "  " + name + text::GbkToUtf8(present::DoneWord(kind)) + "\n";
    }
    help +=
        "  all          以上全部：英雄资料一次下载，然后装备图标、铭文图标\n"
        "\n"
        "退出状态：\n"
        "  0  全部文件已下载（thumbnails：每张图片都有缩略图）\n"
        "  1  有文件未能下载（thumbnails：有图片损坏、太大或无法读取，或有文件夹无法读取）\n"
        "  2  命令行有误（thumbnails：目录不存在或其中没有 王者荣耀）\n"
        "  3  列表未能加载          4  另一次下载正在使用同一输出文件夹\n"
        "  5  thumbnails：缩略图缓存无法写入\n"
        "  被 Ctrl-C 或 SIGTERM 停止时，以该信号结束\n";
    return help;
}

std::string NoDisplayText()
{
    // Has no line break at its end, like VersionText; HelpText brings its own.
    return "quillmere：窗口需要图形显示（DISPLAY 或 WAYLAND_DISPLAY 均未设置）；在终端中可用 quillmere download 下载，"
           "详见 quillmere --help";
}

std::string VersionText()
{
    return std::string("quillmere ") + QM_VERSION;
}

}  // namespace qm::headless
