// Fetches the same small files from the local HTTPS server with WebRequest as built
// (the process's shared connections) and with a new connection and TLS handshake per
// call, as a client without reuse would, and prints both medians and their ratio.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "http/curl_setup.h"
#include "http/routing.h"
#include "http/web_request.h"
#include "tests/support/local_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returning the full byte count tells libcurl that the data was taken; a smaller number would end
// the transfer with a write error.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

// A new handle, connection and full TLS handshake for every request.
bool FreshConnectionGet(const std::string& url)
{
    qm::http::EasyHandle easy(curl_easy_init());
    // The list is held in a local until the transfer is over, because libcurl keeps only a pointer
    // to a list it is given.
    const auto routes = qm::http::ApplyCommonOptions(easy.get());
    // These settings follow the common ones so that they have the last word: no shared caches, no
    // pooled connection taken, none left behind, and no TLS session to shorten the next handshake.
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, nullptr);
    curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, Discard);
    return curl_easy_perform(easy.get()) == CURLE_OK;
}

// Works on its own copy, so the caller's order stays. Needs at least one value; with an even
// number it takes the upper of the two middle ones, as index 2 of 4.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 500;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    qm::test::LocalServer server;
    const std::string icon(20 * 1024, 'i');
    server.Get("/images/yxzj/img201606/itemimg/.*", [&icon](const httplib::Request&, httplib::Response& response) {
        response.set_content(icon, "image/jpeg");
    });
    // Set before the first request, since the addresses below carry a public host name and have to
    // reach the local server instead.
    qm::http::SetTestRouting(server.Routing());

    auto url = [](int i) {
        return "https://game.gtimg.cn/images/yxzj/img201606/itemimg/" + std::to_string(1000 + i) + ".jpg";
    };
    std::vector<double> reused;
    std::vector<double> fresh;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        for (int i = 0; i < files; ++i) {
            qm::http::WebRequestOptions options;
            qm::http::WebRequest(url(i), options);
            failures += options.StatusText == "200 OK" ? 0 : 1;
        }
        // One sample is the time for the whole batch of files, not for a single request.
        reused.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        for (int i = 0; i < files; ++i) {
            failures += FreshConnectionGet(url(i)) ? 0 : 1;
        }
        fresh.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double a = Median(fresh);
    const double b = Median(reused);
    std::printf("files per run            %d (20 KB each, HTTPS on loopback), %d runs\n", files, runs);
    std::printf("new connection per call  median %.3f s\n", a);
    std::printf("shared connections       median %.3f s\n", b);
    // Above 1 means sharing is faster: 3.0 s fresh against 1.5 s shared prints 2.00.
    std::printf("ratio new/shared         %.2f\n", a / b);
    std::printf("failed requests          %d\n", failures);
    return failures == 0 ? 0 : 1;
}
