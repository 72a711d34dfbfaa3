#pragma once

#include "registers.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <optional>

// The requests of the window's buttons on their way to the line: one on the line at a time, a
// few more waiting in click order. A button already waiting is not queued again; a full queue
// takes nothing more. No timing here: the window says when a request goes out and when its
// exchange is over.
class RequestQueue
{
public:
    static constexpr int kMaxWaiting = 4;

    struct Request
    {
        QString source;                // the button, e.g. "Command8"
        CmdKind kind = CmdKind::Write; // CmdType while it is on the line
        QByteArray frame;              // as it goes on the wire, CRC included
        int retries = 0;               // further attempts after a failed one
        bool showReply = true;         // its reply fills the window's boxes
        int responseTimeoutMs = 0;     // its wait for the reply's first byte; 0: the window's
    };

    enum class Added {
        Waiting,        // queued; it goes out when the line is free
        AlreadyWaiting, // the same button waits already: nothing added
        Full,           // kMaxWaiting wait already: nothing added
    };

    Added add(Request request);
    // Takes the oldest waiting request onto the line. None while one is on the line or when
    // nothing waits.
    std::optional<Request> startNext();
    // The exchange of the request on the line is over (answered, refused or timed out).
    void finish();
    // Drops every waiting request and the one on the line (port closed or lost).
    void clear();

    bool lineBusy() const { return m_onLine.has_value(); }
    // The request of this source waits or is on the line.
    bool holds(const QString &source) const;
    const std::optional<Request> &onLine() const { return m_onLine; }
    int waitingCount() const { return int(m_waiting.size()); }

private:
    std::deque<Request> m_waiting;
    std::optional<Request> m_onLine;
};
