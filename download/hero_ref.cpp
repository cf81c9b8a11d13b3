#include "download/hero_ref.h"

#include <string>

#include "platform/run_directory.h"
#include "text/between.h"
#include "text/codepage.h"

namespace qm::download {

using text::Gbk;

Text InProgressCaption(const Text& name, const Text& word)
{
    static const Text head = Gbk("【英雄资料下载中】[正在下载(");
    static const Text tail = Gbk("]请耐心等待……");
    return head + name + ")" + word + tail;
}

Text DoneCaption(const Text& cname, const Text& word)
{
    static const Text tail = Gbk(")]下载完成");
    return "[" + cname + "(" + word + tail;
}

Text OutputPath(const Text& below)
{
    static const Text root = Gbk("\\王者荣耀");
    return platform::RunDirectory() + root + below;
}

Text CatalogueName(const catalog::Catalogues& catalogues, const Text& ename)
{
    if (ename.empty()) {
        return {};
    }
    for (std::int32_t k = 0; k < catalogues.HeroCount; ++k) {
        const std::string element = "data[" + std::to_string(k) + "].";
        if (catalogues.HeroJson.GetValue(element + "ename") == ename) {
            return catalogues.HeroJson.GetValue(element + "cname");
        }
    }
    return {};
}

Text TitleName(const Text& page)
{
    static const Text left = Gbk("<title>王者荣耀");
    static const Text right = Gbk("-王者荣耀官网网站-腾讯游戏</title>");
    return text::TextBetween(page, left, right);
}

Text HeroNameFor(const catalog::Catalogues& catalogues, const Text& ename, const Text& page)
{
    if (Text name = TitleName(page); !name.empty()) {
        return name;
    }
    if (Text name = CatalogueName(catalogues, ename); !name.empty()) {
        return name;
    }
    return ename;
}

Text DetailPageUrl(const Text& ename)
{
    return "https://" + std::string(catalog::SiteHost) + "/web201605/herodetail/" + ename + ".shtml";
}

}  // namespace qm::download
