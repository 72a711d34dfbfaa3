#pragma once

// The waits of the serial library on this thread (a serial device server's name lookup, its
// connect and its answers) end at once when a descriptor turns readable, while a WaitCancel
// for it lives: an open run on a thread of its own is so given up the moment its owner asks.
// The waits poll the stop descriptor (stopsignals.h) as well, on every thread.
class WaitCancel
{
public:
    explicit WaitCancel(int fd) : m_previous(current()) { current() = fd; }
    ~WaitCancel() { current() = m_previous; }
    WaitCancel(const WaitCancel &) = delete;
    WaitCancel &operator=(const WaitCancel &) = delete;

    // The descriptor that ends this thread's waits; -1 for none.
    static int fd() { return current(); }

private:
    static int &current()
    {
        thread_local int fd = -1;
        return fd;
    }
    int m_previous;
};
