#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "text/types.h"
#include "transfer/file_observer.h"

namespace qm::platform {
struct FileStamp;
}

namespace qm::transfer {

using text::Bytes;
using text::Text;

// One thing that did not arrive or could not be written: the address or the path, and
// why. The run keeps them so that a later report can show what is missing.
struct TransferFailure {
    Text url;            // empty for a write or folder failure
    FilePath path;       // empty for a page or data fetch
    std::string reason;  // UTF-8, paths in it as they are on disk
};

// A numbered picture and the file it goes to.
struct Picture {
    Text url;
    FilePath path;
};

// What a text fetch gave: the text, and whether an answer with a good status came.
struct FetchedText {
    Text text;
    bool answered = false;  // a response arrived (any status)
    long status = 0;        // its status; 0 without an answer
    // Why the text did not come whole (no answer, an error status, too slow), as the
    // failure list says it; empty for a good answer.
    std::string failure;

    bool Arrived() const { return answered && status < 400 && failure.empty(); }
};

// The one way the download steps reach the network and the disk. The steps only say
// what they want; a transfer engine may queue the file downloads and run them in
// parallel, so a step must not read back a file it queued. Finish waits for everything
// queued. Paths are as they are on disk.
//
// Failures are recorded here, never raised: the steps go on as if nothing happened,
// which is what the user expects of a long bulk run.
//
// A file observer hears of every file operation (DownloadFile, ProbeAndDownload,
// WriteText) when it is called, and of how it ended exactly once, also when a stop drops
// it; of a page fetch or a folder only when it fails. The failure list is filled by the
// same settling, so it holds exactly the failures the observer was told of.
class Transfers {
public:
    virtual ~Transfers() = default;

    // A page or JSON text (a GET with the URL alone). A failed exchange or an error
    // status is recorded and named in `failure`; the text is still returned as it came
    // (empty without answer).
    virtual FetchedText FetchText(const Text& url) = 0;
    // The probe of a numbered picture: the answer's text, nothing recorded (a missing
    // picture is the expected end of a series).
    virtual Text Probe(const Text& url) = 0;
    // Fetches the URL and writes the body to the path, but only a good answer: a
    // failed transfer, an error status or an empty body writes nothing and leaves an
    // earlier file of that name as it was.
    virtual void DownloadFile(const Text& url, const FilePath& path) = 0;
    // A numbered picture: probes the URL as Probe does and, unless the answer says it is
    // missing, downloads it to the path as DownloadFile does. Returns whether it was
    // missing. An engine may do both with one request when the answer allows it. This
    // one, probing and downloading one after the other, leaves the ticket to
    // DownloadFile and opens one itself only for a missing picture.
    virtual bool ProbeAndDownload(const Text& url, const FilePath& path);
    // Says that these pictures will soon be asked for with ProbeAndDownload, so an engine
    // may request them early; the answers are only used when they are asked for.
    virtual void Prefetch(const std::vector<Picture>& pictures) { (void)pictures; }
    // The same for pages and JSON texts that FetchText will soon be asked for.
    virtual void PrefetchText(const std::vector<Text>& urls) { (void)urls; }
    // Says that a later run on these transfers (runsAhead 1: the next) will ask for these
    // pictures (with DownloadFile or ProbeAndDownload): an engine may request them among
    // this run's own requests, and keep the answers through the Finish of the runs before.
    virtual void PrefetchForLaterRun(const std::vector<Picture>& pictures, std::size_t runsAhead)
    {
        (void)pictures;
        (void)runsAhead;
    }
    // Writes a text file; with keepExisting, an existing file is left as it is.
    virtual void WriteText(const FilePath& path, const Text& text, bool keepExisting = false) = 0;
    virtual void CreateFolder(const FilePath& path) = 0;
    // Returns when everything queued has been fetched and written.
    virtual void Finish() = 0;
    // The host serves its plain-http addresses over https as well: an engine may fetch
    // them over https (the addresses, names and files stay as given).
    virtual void PreferHttps(const Text& host) { (void)host; }
    // Requests to the host of this address (its scheme and authority) will follow: an
    // engine may open its connections now, so that they need no handshake then. Nothing
    // is recorded or told of it.
    virtual void Preconnect(const Text& url) { (void)url; }

    // A failure outside any file operation (a page, a folder, a list a step could not read,
    // a page that did not come for a step's file): recorded and told like the others.
    void RecordFailure(TransferFailure failure);

    // nullptr for none; set before the first request. It must stay alive until it is
    // replaced, or until the transfers are gone.
    void SetFileObserver(FileObserver* observer);

    std::vector<TransferFailure> Failures() const;

protected:
    // One file operation as the observer knows it; 0 without an observer.
    using Ticket = std::uint64_t;

    // Called on the asking thread, in the order the steps ask.
    Ticket Open();
    // Each ticket is settled once, from any thread. The observer may act at once, so the
    // caller holds no lock that the asking thread may wait for.
    void SettleWritten(Ticket ticket, const Text& url, const FilePath& path, std::uint64_t bytes);
    void SettleKept(Ticket ticket, const Text& url, const FilePath& path);
    void SettleMissing(Ticket ticket, const Text& url, const FilePath& path);
    // Recorded in the failure list first.
    void SettleFailed(Ticket ticket, TransferFailure failure);
    // Dropped by a stop: not a failure of the run, as the user asked for it.
    void SettleStopped(Ticket ticket, const Text& url, const FilePath& path);

    // Writes a good answer's body and settles the ticket: an empty body, or a web page
    // bound for a picture or sound name, fails instead, as does a write that fails.
    // Returns whether it wrote.
    bool StoreAnswer(Ticket ticket, const Text& url, const FilePath& path, const Bytes& body,
                     const platform::FileStamp* stamp = nullptr);
    // The same for a download that opened no ticket of its own.
    bool StoreAnswer(const Text& url, const FilePath& path, const Bytes& body);
    // WriteText's file, settling the ticket; returns whether it wrote.
    bool StoreText(Ticket ticket, const FilePath& path, const Text& text, bool keepExisting);

private:
    void Tell(Ticket ticket, FileStatus status, const Text& url, const FilePath& path, std::string reason,
              std::uint64_t bytes);

    std::atomic<FileObserver*> observer_{nullptr};
    mutable std::mutex mutex_;
    std::vector<TransferFailure> failures_;
};

// One request at a time on the calling thread; every call has finished, and settled its
// ticket, when it returns.
class SequentialTransfers : public Transfers {
public:
    FetchedText FetchText(const Text& url) override;
    Text Probe(const Text& url) override;
    void DownloadFile(const Text& url, const FilePath& path) override;
    void WriteText(const FilePath& path, const Text& text, bool keepExisting = false) override;
    void CreateFolder(const FilePath& path) override;
    void Finish() override {}
};

// Whether a body bound for a picture, sound or icon file is a web page instead (an error
// or "moved" page answered with 200): such a body is never written under that name.
bool IsPageForMediaFile(const FilePath& path, const Bytes& body);

// The failure text for it.
std::string PageForMediaReason();

// Whether the probe's answer says the picture does not exist: it contains "404". A
// probe without answer gives an empty text, which counts as present.
bool IsMissing(Transfers& transfers, const Text& url);

}  // namespace qm::transfer
