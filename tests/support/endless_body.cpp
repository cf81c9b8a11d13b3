/*
 * Streams filler bytes through httplib content providers, which the server calls again and again
 * while it sends. Each call hands out a piece of one shared string, so long bodies take no memory
 * of their own.
 */
#include "tests/support/endless_body.h"

#include <algorithm>
#include <string>
#include <thread>

namespace qm::test {
namespace {

// Never destroyed: a server thread may still be sending it when the process exits.
const std::string& Filler()
{
    static const std::string& filler =
        *new std::string(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64 * 1024, ' '));
    return filler;
}

}  // namespace

void EndlessBody(httplib::Response& response, std::size_t chunk, std::chrono::milliseconds every, const char* type)
{
    response.set_chunked_content_provider(
        type, [chunk, every, start = std::chrono::steady_clock::now()](std::size_t, httplib::DataSink& sink) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(every);
            // Each chunk starts again at the filler's first byte and is capped at its 65540 bytes.
            return sink.write(Filler().data(), std::min(chunk, Filler().size()));
        });
}

void AnnouncedBody(httplib::Response& response, std::size_t length, const char* type)
{
    response.set_content_provider(length, type, [](std::size_t, std::size_t left, httplib::DataSink& sink) {
        // A length of 100000 goes out as 65540 bytes, then the 34460 left.
        return sink.write(Filler().data(), std::min(left, Filler().size()));
    });
}

}  // namespace qm::test
