#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/codepage.h"

// Any bytes convert; the GBK result converts back to UTF-16 and holds no zero byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::text::Bytes input(data, data + size);
    const qm::text::Text gbk = qm::text::Utf8ToAnsi(input);
    if (gbk.find('\0') != std::string::npos) {
        std::abort();
    }
    const qm::text::Bytes wide = qm::text::ToWide(gbk, qm::text::CodePageGbk);
    if (!gbk.empty() && (wide.size() < 4 || wide.size() % 2 != 0)) {
        std::abort();
    }
    (void)qm::text::GbkToUtf8(gbk);
    (void)qm::text::WideToBytes(input, qm::text::CodePageGbk);
    return 0;
}
