#pragma once

#include <string>

namespace qm::thumbnails {

// While one lives, what Qt's message handler is given on this thread (Qt's image readers and,
// through them, libpng) is kept here instead of reaching the terminal: it becomes the detail
// of the picture's reason. Messages of other threads go on to the handler before ours.
class LibraryMessages {
public:
    LibraryMessages();
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    // The messages so far, joined by "; ".
    const std::string& Text() const { return text_; }
    void Add(const std::string& message);

private:
    std::string text_;
    LibraryMessages* outer_;
};

}  // namespace qm::thumbnails
