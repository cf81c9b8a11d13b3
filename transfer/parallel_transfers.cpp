#include "transfer/parallel_transfers.h"

#include <optional>
#include <string>

#include "http/address_policy.h"
#include "http/decode_response.h"
#include "http/get_bytes.h"
#include "http/web_request.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "text/gbk.h"
#include "transfer/body_intake.h"
#include "transfer/conditions.h"
#include "transfer/engine.h"
#include "transfer/response_capture.h"

#include "reasons/reasons.h"

namespace qm::transfer {

ParallelTransfers::ParallelTransfers(std::stop_token stop, const EngineSettings& settings)
    : engine_(std::make_unique<Engine>(*this, settings))
    , onStop_(std::move(stop), [this] { Cancel(); })
{
}

ParallelTransfers::~ParallelTransfers()
{
    // The engine ends every request first, so that their files in the folder are gone.
    engine_.reset();
    if (earlyFolderMade_) {
        platform::RemoveEmptyFolder(EarlyAnswersFolder());
    }
}

FetchedText ParallelTransfers::FetchText(const Text& url)
{
    // Every step that needs a page takes the run's one answer, a failure included: asking
    // again would cost each step another wait for the same slow or broken server.
    if (std::optional<FetchedText> page = engine_->cache.Page(url)) {
        engine_->Count(&TransferCounts::pageHits);
        return *page;
    }
    // Answers that came without a body since the last call left room to ask further.
    SubmitEarly(engine_->cache.Admit());
    FetchedText result;
    if (!http::CrackUrl(url).ok) {
        result.failure = "701 解析URL地址失败!";
    } else if (const std::optional<std::string> refused = http::AddressRefusal(url)) {
        result.failure = *refused;
    }
    if (!result.failure.empty()) {
        RecordFailure({url, {}, result.failure});
        engine_->cache.KeepFailedPage(url, result);
        return result;
    }
    RequestPtr request = engine_->cache.TakeEarlyPage(url);
    if (request) {
        request->early = false;
        engine_->Promote(request);
        engine_->Wait(request);
    }
    // An early answer that did not fit in memory is asked for again, now for this step.
    if (!request || request->dropped) {
        request = MakeRequest(Kind::Page, url, {});
        engine_->Submit(request, Engine::Lane::Waited);
        engine_->Wait(request);
    }
    if (Answered(*request)) {
        result.text = AnswerText(*request);
        result.status = request->status;
        result.answered = true;
    }
    // A page that ran out of time is given as far as it came, but it is a failure too.
    const bool slow = request->code == CURLE_OPERATION_TIMEDOUT;
    if (!result.answered || result.status >= 400 || slow) {
        result.failure = result.answered && !slow ? StatusReason(*request) : TransferError(*request);
        // A stop is no answer of the server's: nothing to keep or report.
        if (!engine_->Cancelled()) {
            RecordFailure({url, {}, result.failure});
            engine_->cache.KeepFailedPage(url, result);
        }
        return result;
    }
    // A body cut short is used once, as it came, but asked for again next time.
    if (request->code == CURLE_OK) {
        engine_->cache.KeepPage(url, result);
    }
    return result;
}

Text ParallelTransfers::Probe(const Text& url)
{
    if (!http::CrackUrl(url).ok || http::AddressRefusal(url)) {
        return {};
    }
    const RequestPtr request = MakeRequest(Kind::Picture, url, {});
    engine_->Submit(request, Engine::Lane::Waited);
    engine_->Wait(request);
    return Answered(*request) ? AnswerText(*request) : Text();
}

bool ParallelTransfers::ProbeAndDownload(const Text& url, const FilePath& path)
{
    const Ticket ticket = Open();
    // An address the probe cannot send counts as present, and the download tries it.
    if (!http::CrackUrl(url).ok) {
        QueueDownload(ticket, url, path);
        return false;
    }
    if (const std::optional<std::string> refused = http::AddressRefusal(url)) {
        SettleFailed(ticket, {url, path, *refused});
        return false;
    }
    RequestPtr request = engine_->cache.TakeEarlyPicture(url);
    SubmitEarly(engine_->cache.Admit());
    // Asked early for another file, or with conditions this run has since made stale.
    if (request && (request->path != path || (Conditional(*request) && engine_->writes.Claimed(path)))) {
        engine_->EndEarly({request});
        request = nullptr;
    }
    if (request) {
        request->early = false;
        engine_->Promote(request);
        engine_->Wait(request);
    }
    if (!request || request->dropped) {
        request = MakeRequest(Kind::Picture, url, path);
        engine_->AddConditions(*request);
        engine_->Submit(request, Engine::Lane::Waited);
        engine_->Wait(request);
    }
    if (engine_->Cancelled()) {
        SettleStopped(ticket, url, path);
        return true;
    }
    // Unchanged since this file was written: the file is what the probe would have read.
    if (NotModified(*request)) {
        engine_->Count(&TransferCounts::notModified);
        bool missing = false;
        if (!request->keptPassedProbe) {
            // Written by a download whose probe had no answer: the kept file is the text.
            const auto kept = platform::ReadWholeFile(path);
            missing = kept && text::GbkContains(http::DecodeResponseText(*kept), "404");
        }
        if (missing) {
            SettleMissing(ticket, url, path);
        } else {
            SettleKept(ticket, url, path);
        }
        return missing;
    }
    if (Answered(*request) && SaysMissing(*request)) {
        SettleMissing(ticket, url, path);
        return true;
    }
    // Too large, an address refused, too slow (and asked again already): asking once more
    // would end the same way.
    if (EndedByEngine(*request) || request->code == CURLE_OPERATION_TIMEDOUT) {
        SettleFailed(ticket, {url, path, TransferError(*request) + AfterAttempts(*request)});
        return false;
    }
    if (request->code != CURLE_OK || !Answered(*request)) {
        // Present by the probe's rule, but no whole answer: the download asks again.
        QueueDownload(ticket, url, path);
        return false;
    }
    request->kind = Kind::File;
    request->path = path;
    request->probedPresent = true;
    request->ticket = ticket;
    WaitForEarlierWrites();
    engine_->QueueWrite(request);
    engine_->DrainWrites(path);
    return false;
}

void ParallelTransfers::Prefetch(const std::vector<Picture>& pictures)
{
    PrefetchPictures(pictures, 0);
}

void ParallelTransfers::PrefetchText(const std::vector<Text>& urls)
{
    SubmitEarly(engine_->cache.AddEarlyPages(urls));
}

void ParallelTransfers::PrefetchForLaterRun(const std::vector<Picture>& pictures, std::size_t runsAhead)
{
    PrefetchPictures(pictures, runsAhead);
}

void ParallelTransfers::PrefetchPictures(const std::vector<Picture>& pictures, std::size_t runsAhead)
{
    MakeEarlyAnswersFolder();
    SubmitEarly(engine_->cache.AddEarlyPictures(pictures, runsAhead));
}

void ParallelTransfers::SubmitEarly(const std::vector<RequestPtr>& requests)
{
    for (const RequestPtr& request : requests) {
        if (request->kind == Kind::Picture) {
            engine_->AddConditions(*request);
        }
        engine_->Submit(request, Engine::Lane::Early);
    }
}

void ParallelTransfers::MakeEarlyAnswersFolder()
{
    // Also clears what a killed run left there.
    if (!earlyFolderMade_) {
        earlyFolderMade_ = static_cast<bool>(platform::CreateFolder(EarlyAnswersFolder()));
    }
}

void ParallelTransfers::EndEarlyAnswers()
{
    engine_->EndEarly(engine_->cache.DropEarly());
    if (engine_->cache.HoldsPictures() && !engine_->Cancelled()) {
        // The later runs' early answers wait in it, or are still to come: the places this
        // run's left are theirs now.
        SubmitEarly(engine_->cache.Admit());
        return;
    }
    // After a stop no run follows: what the later runs asked for goes too.
    while (engine_->cache.HoldsPictures()) {
        engine_->EndEarly(engine_->cache.DropEarly());
    }
    // Made again if need be, which also clears what a killed run left there, then removed.
    if (earlyFolderMade_ || platform::CreateFolder(EarlyAnswersFolder())) {
        platform::RemoveEmptyFolder(EarlyAnswersFolder());
    }
    earlyFolderMade_ = false;
}

void ParallelTransfers::DownloadFile(const Text& url, const FilePath& path)
{
    const Ticket ticket = Open();
    RequestPtr request = engine_->cache.TakeEarlyPicture(url);
    SubmitEarly(engine_->cache.Admit());
    // Asked early for another file, or with conditions this run has since made stale.
    if (request && (request->path != path || (Conditional(*request) && engine_->writes.Claimed(path)))) {
        engine_->EndEarly({request});
        request = nullptr;
    }
    const Engine::Adoption adoption = request ? engine_->Adopt(request, ticket) : Engine::Adoption::Refused;
    if (adoption == Engine::Adoption::Refused) {
        QueueDownload(ticket, url, path);
        return;
    }
    // Written in its turn among the path's writes: by the worker when the answer comes,
    // or here if it is in already. Only a write made here waits for the files before
    // it; one still coming leaves the step free to ask for the next.
    if (adoption == Engine::Adoption::In) {
        WaitForEarlierWrites();
        engine_->QueueWrite(request);
        engine_->DrainWrites(path);
    }
}

void ParallelTransfers::WaitForEarlierWrites()
{
    // Files are reported in the order they were asked for. An answer asked for ahead is
    // often in memory when its step comes, and written here at once; were the files asked
    // for before it still coming, dozens would be on disk before the first of them is
    // reported, beyond the reach of a stop the user gives on what was reported.
    engine_->writes.WaitForAll();
}

void ParallelTransfers::QueueDownload(Ticket ticket, const Text& url, const FilePath& path)
{
    // libcurl would guess a scheme for a bare host name; only full addresses are fetched.
    if (!http::IsWebUrl(url)) {
        SettleFailed(ticket, {url, path, reasons::Render(reasons::Kind::NotWebAddress)});
        return;
    }
    if (const std::optional<std::string> refused = http::AddressRefusal(url)) {
        SettleFailed(ticket, {url, path, *refused});
        return;
    }
    const RequestPtr request = MakeRequest(Kind::File, url, path);
    request->ticket = ticket;
    engine_->AddConditions(*request);
    engine_->QueueWrite(request);
    engine_->Submit(request, Engine::Lane::Queued);
    if (engine_->Cancelled()) {
        engine_->DrainWrites(path);
    }
}

void ParallelTransfers::WriteText(const FilePath& path, const Text& text, bool keepExisting)
{
    const Ticket ticket = Open();
    // An earlier download to this path must land first, or it would win over this text.
    engine_->writes.WaitForPath(path);
    if (StoreText(ticket, path, text, keepExisting)) {
        engine_->writes.MarkWritten(path);
    }
}

void ParallelTransfers::CreateFolder(const FilePath& path)
{
    engine_->writes.WaitForPath(path);
    if (const platform::IoResult created = platform::CreateFolder(path); !created) {
        RecordFailure({{}, path, created.reason});
    }
}

void ParallelTransfers::PreferHttps(const Text& host)
{
    if (!engine_->settings.httpsUpgrade) {
        return;
    }
    std::lock_guard lock(engine_->mutex);
    engine_->upgrade.Prefer(host);
}

void ParallelTransfers::Preconnect(const Text& url)
{
    // One request a connection the host may have: before its first answer each opens a
    // connection of its own. HEAD of the host's root, whose answer nobody reads.
    const std::string wire = http::RequestUrl(url);
    const Text root = HostOf(wire) + "/";
    if (!http::CrackUrl(root).ok || http::AddressRefusal(root)) {
        return;
    }
    for (int i = 0; i < engine_->settings.connectionsPerHost; ++i) {
        RequestPtr request = MakeRequest(Kind::Page, root, {});
        request->warmUp = true;
        engine_->Submit(request, Engine::Lane::Queued);
    }
}

void ParallelTransfers::Finish()
{
    EndEarlyAnswers();
    engine_->writes.WaitForAll();
}

void ParallelTransfers::Cancel()
{
    engine_->Cancel();
}

TransferCounts ParallelTransfers::Counts() const
{
    return engine_->Counts();
}

}  // namespace qm::transfer
