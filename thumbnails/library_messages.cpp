/*
 * Diverts Qt messages raised on a thread into the innermost live object of that thread, and
 * forwards the rest to the handler installed before. Objects nest like a stack: each remembers the
 * one it displaced and puts it back when destroyed.
 */
#include "thumbnails/library_messages.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace qm::thumbnails {
namespace {

thread_local LibraryMessages* current = nullptr;
std::atomic<QtMessageHandler> previous{nullptr};

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (current != nullptr && type != QtFatalMsg) {
        current->Add(message.toStdString());
        return;
    }
    if (const QtMessageHandler next = previous.load()) {
        next(type, context, message);
    }
}

}  // namespace

void LibraryMessages::Add(const std::string& message)
{
    std::string& text = text_;
    // A hostile file can make a library repeat itself; a few lines say enough.
    if (text.size() > 512) {
        return;
    }
    if (!text.empty()) {
        text += "; ";
    }
    text += message;
}

LibraryMessages::LibraryMessages()
    : outer_(current)
{
    static std::once_flag installed;
    // A second installation would store Handle as its own predecessor, and forwarding would then
    // recurse without end.
    std::call_once(installed, [] { previous.store(qInstallMessageHandler(Handle)); });
    current = this;
}

LibraryMessages::~LibraryMessages()
{
    current = outer_;
}

}  // namespace qm::thumbnails
