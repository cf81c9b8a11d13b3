#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "catalog/catalogue_loaders.h"

namespace {

// A list is either read, or empty with a reason: never half of each.
template <typename Element>
void Check(const qm::catalog::Loaded<Element>& loaded)
{
    if (!loaded.Ok() && !loaded.elements.empty()) {
        std::abort();
    }
}

}  // namespace

// Input: a list body as the server might send it; the first byte picks the list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const qm::text::Bytes body(data + 1, data + size);
    switch (data[0] % 3) {
    case 0:
        Check(qm::catalog::ReadHeroes(body));
        break;
    case 1:
        Check(qm::catalog::ReadItems(body));
        break;
    default:
        Check(qm::catalog::ReadInscriptions(body));
        break;
    }
    return 0;
}
