/*
 * Registers canned answers on a LocalServer, reading the fixture files once during the call, so
 * later changes to the folder do not reach a running server. The order of calls matters: the
 * server tries its newest route first, so a path served again further down replaces the earlier
 * answer.
 */
#include "tests/support/fixture_site.h"

#include <sstream>

#include "tests/support/temp_dir.h"
#include "text/codepage.h"

namespace qm::test {

std::string FixturePictureBytes(const std::string& path)
{
    // The explicit length 4 keeps the NUL byte, where a plain C string would end at "IMG". The
    // path inside makes each picture's bytes differ, so a test can tell a mixed-up download.
    return std::string("IMG\0", 4) + path + "\n";
}

void ServeFixtureSite(LocalServer& server, const std::string& folder)
{
    const auto file = [&folder](const std::string& name) { return ReadFile(folder + "/" + name); };
    for (const char* list : {"herolist.json", "item.json", "ming.json"}) {
        server.Serve(std::string("/web201605/js/") + list, file(list), "application/json");
    }
    for (const char* ename : {"901", "902", "903"}) {
        server.Serve(std::string("/web201605/herodetail/") + ename + ".shtml",
                     text::Gbk(file(std::string("herodetail/") + ename + ".shtml")), "text/html");
    }
    for (const char* ename : {"901", "902"}) {
        server.Serve(std::string("/zlkdatasys/yuzhouzhan/herovoice/") + ename + ".json",
                     file(std::string("herovoice/") + ename + ".json"), "application/json");
    }
    server.Serve("/zlkdatasys/yuzhouzhan/herovoice/903.json", "<html>Internal Server Error</html>", "text/html", 500);
    server.Serve("/zlkdatasys/data_zlk_lb.json", file("data_zlk_lb.json"), "application/javascript");

    std::istringstream pictures(file("pictures.txt"));
    for (std::string path; std::getline(pictures, path);) {
        // Blank lines and lines that do not start with a slash are skipped.
        if (!path.empty() && path[0] == '/') {
            server.Serve(path, FixturePictureBytes(path), "image/jpeg");
        }
    }
    // A page where a picture should be: only a "404" in it tells the probe it is missing.
    const std::string hero903 = "/images/yxzj/img201606/heroimg/903/903";
    // These come after the loop so that they win over the same paths if pictures.txt lists them.
    server.Serve(hero903 + "-bigskin-1.jpg", "<html>moved</html>", "text/html");
    server.Serve(hero903 + "-bigskin-2.jpg", "<html>error 404: no such skin</html>", "text/html");
    server.Serve(hero903 + "-mobileskin-1.jpg", "busy", "text/plain", 500);
}

}  // namespace qm::test
