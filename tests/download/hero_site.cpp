/*
 * Gives the download tests their site, their catalogues and their expected results. Two
 * compile-time directories, one for the site's fixture files and one for the expected lists,
 * anchor the files opened by name here. A finished download tree is flattened into sorted text
 * lines, which a test can compare with a list read back from the expected directory; rewriting
 * that list goes to the same file by the same name.
 */
#include "tests/download/hero_site.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "download/run.h"
#include "tests/support/fixture_site.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"

namespace qm::test {

std::string Fixture(const std::string& name)
{
    return ReadFile(std::string(QM_DOWNLOAD_FIXTURE) + "/" + name);
}

std::string PictureBytes(const std::string& path)
{
    return FixturePictureBytes(path);
}

void ServeHeroSite(LocalServer& server)
{
    ServeFixtureSite(server, QM_DOWNLOAD_FIXTURE);
}

LocalServer& SharedHeroSite()
{
    // The lambda runs once, on the first call, even when threads race for it. Nothing deletes the
    // server, so it outlives every static destructor.
    static LocalServer* server = [] {
        auto* s = new LocalServer();
        ServeHeroSite(*s);
        return s;
    }();
    return *server;
}

catalog::Catalogues LoadCatalogues()
{
    download::RunObserver nobody;
    return download::LoadCatalogues(nobody);
}

namespace {

// FNV-1a: enough to tell two small files apart in a readable manifest.
std::string Hash(const std::string& bytes)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ULL;
    }
    // Sixteen hex digits and the terminating zero; the padding keeps hashes of small values
    // equally wide.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

std::string ExpectedPath(const std::string& name)
{
    return std::string(QM_DOWNLOAD_EXPECTED) + "/" + name;
}

}  // namespace

std::vector<std::string> TreeManifest(const std::string& root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            lines.push_back(relative + "/");
        } else {
            const std::string bytes = ReadFile(entry.path().string());
            lines.push_back(relative + " " + std::to_string(bytes.size()) + " " + Hash(bytes));
        }
    }
    // Directory iteration has no fixed order, so unsorted manifests of equal trees could differ.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> ExpectedLines(const std::string& name)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(ExpectedPath(name)));
    for (std::string line; std::getline(in, line);) {
        // A '#' counts only in the first column; an indented one is kept as a line.
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

bool UpdateExpected(const std::string& name, const std::vector<std::string>& lines)
{
    // Being set is enough, whatever the value. The file is truncated, so '#' lines it held are
    // lost unless they are among the lines passed in.
    if (std::getenv("QM_UPDATE_EXPECTED") == nullptr) {
        return false;
    }
    std::ofstream out(ExpectedPath(name), std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) {
        out << line << "\n";
    }
    return true;
}

}  // namespace qm::test
