#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "catalog/catalogue_loaders.h"

namespace {

using qm::platform::ReportList;
using qm::platform::Text;

// Keeps the rows as the window would and aborts on any call the window would reject.
class ListSink : public qm::platform::WindowInterface {
public:
    void SetStatus(const Text&) override {}
    void SetEnabled(qm::platform::Control, bool) override {}
    bool IsChecked(qm::platform::CheckBox) const override { return false; }
    int InsertRow(ReportList list, int position, const Text& firstCell) override
    {
        auto& rows = lists_[list];
        if (position < 0 || static_cast<std::size_t>(position) > rows.size()) {
            std::abort();
        }
        rows.insert(rows.begin() + position, std::vector<Text>(8));
        rows[static_cast<std::size_t>(position)][0] = firstCell;
        return position;
    }
    void SetCell(ReportList list, int row, int column, const Text& value) override
    {
        auto& rows = lists_[list];
        if (row < 0 || static_cast<std::size_t>(row) >= rows.size() || column < 0 || column >= 8) {
            std::abort();
        }
        rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = value;
    }
    Text GetCell(ReportList, int, int) const override { return {}; }
    int SelectedRow(ReportList) const override { return -1; }
    int ShowNotice(const Text&, const Text&, const Text&, qm::platform::NoticeIcon, const Text&) override
    {
        std::abort();  // loading a list never asks the user
    }

    std::size_t Rows(ReportList list) { return lists_[list].size(); }

private:
    std::map<ReportList, std::vector<std::vector<Text>>> lists_;
};

}  // namespace

// Input: a list body as the server might send it; the first byte picks the list. The
// count stored is the number of rows the list got.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const qm::text::Bytes body(data + 1, data + size);
    ListSink sink;
    qm::catalog::Catalogues catalogues;
    switch (data[0] % 3) {
    case 0:
        qm::catalog::FillHeroCatalogue(sink, catalogues, body);
        if (sink.Rows(ReportList::超级列表框_Hero) != static_cast<std::size_t>(catalogues.HeroCount)) {
            std::abort();
        }
        break;
    case 1:
        qm::catalog::FillItemCatalogue(sink, catalogues, body);
        if (sink.Rows(ReportList::超级列表框_Item) != static_cast<std::size_t>(catalogues.ItemCount)) {
            std::abort();
        }
        break;
    default:
        qm::catalog::FillMingCatalogue(sink, catalogues, body);
        if (sink.Rows(ReportList::超级列表框_Ming) != static_cast<std::size_t>(catalogues.MingCount)) {
            std::abort();
        }
        break;
    }
    return 0;
}
