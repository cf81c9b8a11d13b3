// quillmere-run-original: the bulk downloads at the cost of the first design, for the
// download bench only. One request at a time, each on a new connection with a full TLS
// handshake (no connection, DNS or TLS session kept), a picture probed with one GET and
// then downloaded with another, pages fetched each time a step asks. The steps, the
// files they write and the checks on answers are those of the program.

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>

#include "http/curl_setup.h"
#include "http/decode_response.h"
#include "http/get_bytes.h"
#include "tests/tools/bulk_run.h"
#include "transfer/transfers.h"

namespace {

using qm::text::Bytes;
using qm::text::Text;
using qm::transfer::FetchedText;

struct Answer {
    Bytes body;
    long status = 0;
    CURLcode code = CURLE_OK;
    bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* answer = static_cast<Answer*>(user);
    return qm::http::AppendWithinLimit(answer->body, answer->tooLarge, data, size * count) ? size * count : 0;
}

// One GET on a connection of its own, closed afterwards.
Answer FreshGet(const Text& url)
{
    Answer answer;
    if (!qm::http::IsWebUrl(url)) {
        answer.code = CURLE_UNSUPPORTED_PROTOCOL;
        return answer;
    }
    const qm::http::EasyHandle easy(curl_easy_init());
    const std::string wire = qm::http::RequestUrl(url);
    const qm::http::SlistHandle routes = qm::http::ApplyCommonOptions(easy.get());
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, nullptr);
    curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_URL, wire.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
    answer.code = curl_easy_perform(easy.get());
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

class OriginalCostTransfers : public qm::transfer::SequentialTransfers {
public:
    FetchedText FetchText(const Text& url) override
    {
        const Answer answer = FreshGet(url);
        FetchedText result;
        result.answered = answer.status > 0 && !answer.tooLarge;
        result.status = answer.status;
        if (result.answered) {
            result.text = qm::http::DecodeResponseText(answer.body);
        }
        if (!result.answered || result.status >= 400) {
            RecordFailure({url, {}, "status " + std::to_string(answer.status)});
        }
        return result;
    }

    Text Probe(const Text& url) override
    {
        const Answer answer = FreshGet(url);
        return answer.status > 0 && !answer.tooLarge ? qm::http::DecodeResponseText(answer.body) : Text();
    }

    void DownloadFile(const Text& url, const qm::transfer::FilePath& path) override
    {
        const Answer answer = FreshGet(url);
        if (answer.code != CURLE_OK || answer.status < 200 || answer.status >= 400) {
            RecordFailure({url, path, "status " + std::to_string(answer.status)});
            return;
        }
        StoreAnswer(url, path, answer.body);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    return qm::test::RunBulkFromCommandLine(argc, argv, [](bool) -> std::unique_ptr<qm::transfer::Transfers> {
        return std::make_unique<OriginalCostTransfers>();
    });
}
