#include "text/safename.h"

#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::text {

Text SafeName(const Text& name)
{
    static const Text fullWidthBackslash = Gbk("＼");
    static const Text fullWidthSlash = Gbk("／");
    static const Text fullWidthDot = Gbk("．");
    if (name == "." || name == "..") {
        return name == "." ? fullWidthDot : fullWidthDot + fullWidthDot;
    }
    return GbkReplaceAll(GbkReplaceAll(name, "\\", fullWidthBackslash), "/", fullWidthSlash);
}

}  // namespace qm::text
