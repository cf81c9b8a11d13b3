#include "tests/transfer/peak_memory.h"

#include <fstream>
#include <string>

namespace qm::test {
namespace {

std::uint64_t StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

}  // namespace

std::uint64_t ResidentKb()
{
    return StatusKb("VmRSS");
}

std::uint64_t PeakResidentKb()
{
    return StatusKb("VmHWM");
}

void RestartPeak()
{
    // "5" resets the high-water mark to the current resident size (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace qm::test
