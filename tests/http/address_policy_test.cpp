/*
 * Runs AddressRefusal over a table of addresses, each paired with the address that redirected to
 * it, and compares the refusal text or its absence. One loop serves both outcomes, so adding a
 * case means adding a row. For http and https the expected refusal names the host with its port,
 * filling in the scheme's default when the address gives none.
 */
#include "http/address_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::http {
namespace {

struct AddressCase {
    const char* url;
    const char* from;     // the address that redirected here; empty when asked directly
    const char* refusal;  // nullptr: allowed
};

// The game's hosts on their own ports pass; everything a hostile list or redirect could
// use to reach anywhere else is refused with its reason.
TEST(AddressPolicy, OnlyTheGamesHostsOnTheirOwnPortsAndNeverDownToHttp)
{
    const AddressCase cases[] = {
        {"https://game.gtimg.cn/images/a.jpg", "", nullptr},
        {"http://pvp.qq.com/web201605/js/herolist.json", "", nullptr},
        {"https://qq.com/x", "", nullptr},
        {"https://gtimg.cn/x", "", nullptr},
        {"HTTPS://GAME.GTIMG.CN:443/X.JPG", "", nullptr},
        {"http://pvp.qq.com:80/x", "", nullptr},
        {"http://pvp.qq.com/x", "https://pvp.qq.com/y", "不允许从 HTTPS 重定向到 HTTP"},
        {"https://pvp.qq.com/x", "http://pvp.qq.com/y", nullptr},
        {"https://game.gtimg.cn:22/x.jpg", "", "不允许的地址：game.gtimg.cn:22"},
        {"http://game.gtimg.cn:443/x.jpg", "", "不允许的地址：game.gtimg.cn:443"},
        {"https://game.gtimg.cn:80/x.jpg", "", "不允许的地址：game.gtimg.cn:80"},
        {"http://127.0.0.1:8080/x.jpg", "", "不允许的地址：127.0.0.1:8080"},
        {"http://2130706433/x.jpg", "", "不允许的地址：127.0.0.1:80"},
        {"http://[::1]/x.jpg", "", "不允许的地址：[::1]:80"},
        {"https://evil.example.com/x.jpg", "", "不允许的地址：evil.example.com:443"},
        {"https://evilqq.com/x.jpg", "", "不允许的地址：evilqq.com:443"},
        {"https://qq.com.evil.example/x.jpg", "", "不允许的地址：qq.com.evil.example:443"},
        {"https://game.gtimg.cn./x.jpg", "", "不允许的地址：game.gtimg.cn.:443"},
        {"https://game.gtimg.cn@evil.example.com/x.jpg", "", "不允许的地址：（带用户名）evil.example.com:443"},
        {"https://evil.example.com@game.gtimg.cn/x.jpg", "", "不允许的地址：（带用户名）game.gtimg.cn:443"},
        {"https://a.qq.com\\@evil.example.com/", "", "不允许的地址：（带用户名）evil.example.com:443"},
        {"ftp://qq.com/x", "", "不允许的地址：ftp://qq.com"},
        {"game.gtimg.cn/x.jpg", "", "不允许的地址：不是完整的网址"},
    };
    for (const AddressCase& c : cases) {
        const std::optional<std::string> refusal = AddressRefusal(c.url, c.from);
        // Both sides map "no refusal" to the same word, so a wrong result prints the actual
        // refusal text.
        EXPECT_EQ(refusal.value_or("allowed"), c.refusal != nullptr ? c.refusal : "allowed") << c.url;
    }
}

}  // namespace
}  // namespace qm::http
