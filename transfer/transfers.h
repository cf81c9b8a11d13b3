#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "text/types.h"

namespace qm::platform {
struct FileStamp;
}

namespace qm::transfer {

using text::Bytes;
using text::Text;

// One thing that did not arrive or could not be written: the address or the path, and
// why. The run keeps them so that a later report can show what is missing.
struct TransferFailure {
    Text url;   // empty for a write or folder failure
    Text path;  // empty for a page or data fetch
    std::string reason;
};

// A numbered picture and the file it goes to.
struct Picture {
    Text url;
    Text path;
};

// What a text fetch gave: the text, and whether an answer with a good status came.
struct FetchedText {
    Text text;
    bool answered = false;  // a response arrived (any status)
    long status = 0;        // its status; 0 without an answer
};

// The one way the download steps reach the network and the disk. The steps only say
// what they want; a transfer engine may queue the file downloads and run them in
// parallel, so a step must not read back a file it queued. Finish waits for everything
// queued. Paths are "\\"-separated GBK texts as the file routines take them.
//
// Failures are recorded here, never raised: the steps go on as if nothing happened,
// which is what the user expects of a long bulk run.
class Transfers {
public:
    virtual ~Transfers() = default;

    // A page or JSON text (a GET with the URL alone). A failed exchange or an error
    // status is recorded; the text is still returned as it came (empty without answer).
    virtual FetchedText FetchText(const Text& url) = 0;
    // The probe of a numbered picture: the answer's text, nothing recorded (a missing
    // picture is the expected end of a series).
    virtual Text Probe(const Text& url) = 0;
    // Fetches the URL and writes the body to the path, but only a good answer: a
    // failed transfer, an error status or an empty body writes nothing and leaves an
    // earlier file of that name as it was.
    virtual void DownloadFile(const Text& url, const Text& path) = 0;
    // A numbered picture: probes the URL as Probe does and, unless the answer says it is
    // missing, downloads it to the path as DownloadFile does. Returns whether it was
    // missing. An engine may do both with one request when the answer allows it.
    virtual bool ProbeAndDownload(const Text& url, const Text& path);
    // Says that these pictures will soon be asked for with ProbeAndDownload, so an engine
    // may request them early; the answers are only used when they are asked for.
    virtual void Prefetch(const std::vector<Picture>& pictures) { (void)pictures; }
    // The same for pages and JSON texts that FetchText will soon be asked for.
    virtual void PrefetchText(const std::vector<Text>& urls) { (void)urls; }
    // Writes a text file; with keepExisting, an existing file is left as it is.
    virtual void WriteText(const Text& path, const Text& text, bool keepExisting = false) = 0;
    virtual void CreateFolder(const Text& path) = 0;
    // Returns when everything queued has been fetched and written.
    virtual void Finish() = 0;

    std::vector<TransferFailure> Failures() const;

protected:
    void RecordFailure(TransferFailure failure);
    // Writes a good answer's body: an empty body, or a web page bound for a picture or
    // sound name, is recorded instead, as is a write that fails. Returns whether it wrote.
    bool StoreAnswer(const Text& url, const Text& path, const Bytes& body,
                     const platform::FileStamp* stamp = nullptr);

private:
    mutable std::mutex mutex_;
    std::vector<TransferFailure> failures_;
};

// One request at a time on the calling thread; every call has finished when it returns.
class SequentialTransfers : public Transfers {
public:
    FetchedText FetchText(const Text& url) override;
    Text Probe(const Text& url) override;
    void DownloadFile(const Text& url, const Text& path) override;
    void WriteText(const Text& path, const Text& text, bool keepExisting = false) override;
    void CreateFolder(const Text& path) override;
    void Finish() override {}
};

// Whether a body bound for a picture, sound or icon file is a web page instead (an error
// or "moved" page answered with 200): such a body is never written under that name.
bool IsPageForMediaFile(const Text& path, const Bytes& body);

// The failure text for it.
inline constexpr const char* PageForMediaReason = "a web page came instead of the file";

// Whether the probe's answer says the picture does not exist: it contains "404". A
// probe without answer gives an empty text, which counts as present.
bool IsMissing(Transfers& transfers, const Text& url);

}  // namespace qm::transfer
