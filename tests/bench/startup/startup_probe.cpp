// Starts one program on the X display and reports, on one line: the milliseconds from its exec
// to its first top-level window mapped; after its N-th top-level window is up and the first
// one gone (and, with --click, a click into it has made the program open DEVICE) and a
// settling time: its resident
// and proportional memory in KiB and its processor time over an idle spell in per cent of one
// core; and the N-th window's size. Then ends it (SIGTERM).
// Usage: startup_probe [--window N] [--click X,Y --device PATH] [--settle MS] [--idle MS]
//                      PROGRAM [ARGS...]
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {
constexpr int kWaitTimeoutMs = 20000;

using Clock = std::chrono::steady_clock;

long statusKiB(pid_t pid, const char *file, const char *key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Nanoseconds on a processor, summed over the process's threads.
long long cpuNs(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    long long sum = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(dir + "/" + e->d_name + "/schedstat");
            long long ns = 0;
            if (in >> ns)
                sum += ns;
        }
        closedir(d);
    }
    return sum;
}

// Whether the process holds a descriptor on `device`.
bool holds(pid_t pid, const std::string &device)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    bool found = false;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            char target[PATH_MAX];
            const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && device == std::string(target, size_t(n)))
                found = true;
        }
        closedir(d);
    }
    return found;
}

// The next event, or null at the deadline or when the display is lost.
xcb_generic_event_t *nextEvent(xcb_connection_t *c, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        if (xcb_generic_event_t *e = xcb_poll_for_event(c))
            return e;
        if (xcb_connection_has_error(c))
            return nullptr;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        poll(&p, 1, int(std::max<long long>(1, left.count())));
    }
    return nullptr;
}

// Waits for the next managed top-level window (not a menu or tooltip) to be mapped.
xcb_window_t waitForMap(xcb_connection_t *c, Clock::time_point deadline)
{
    while (xcb_generic_event_t *e = nextEvent(c, deadline)) {
        xcb_window_t w = XCB_NONE;
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *n = reinterpret_cast<xcb_map_notify_event_t *>(e);
            if (!n->override_redirect)
                w = n->window;
        }
        std::free(e);
        if (w != XCB_NONE)
            return w;
    }
    return XCB_NONE;
}

// Waits until `window` is unmapped or destroyed.
bool waitForUnmap(xcb_connection_t *c, xcb_window_t window, Clock::time_point deadline)
{
    while (xcb_generic_event_t *e = nextEvent(c, deadline)) {
        const int type = e->response_type & 0x7f;
        bool gone = false;
        if (type == XCB_UNMAP_NOTIFY)
            gone = reinterpret_cast<xcb_unmap_notify_event_t *>(e)->window == window;
        else if (type == XCB_DESTROY_NOTIFY)
            gone = reinterpret_cast<xcb_destroy_notify_event_t *>(e)->window == window;
        std::free(e);
        if (gone)
            return true;
    }
    return false;
}

void click(xcb_connection_t *c, xcb_window_t root, int x, int y)
{
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
}

// Ends the program as a session would, so that it gives its port back; killed if it lingers.
void end(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int fail(pid_t pid, const char *what, const char *program)
{
    if (pid > 0)
        end(pid);
    std::fprintf(stderr, "startup_probe: %s: %s\n", program, what);
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    int windowNo = 1, settleMs = 400, idleMs = 0, clickX = -1, clickY = -1;
    std::string device;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string o = argv[i];
        if (o == "--window")
            windowNo = std::atoi(argv[i + 1]);
        else if (o == "--settle")
            settleMs = std::atoi(argv[i + 1]);
        else if (o == "--idle")
            idleMs = std::atoi(argv[i + 1]);
        else if (o == "--device")
            device = argv[i + 1];
        else if (o == "--click" && std::sscanf(argv[i + 1], "%d,%d", &clickX, &clickY) == 2)
            continue;
        else
            break;
    }
    if (i >= argc || (clickX >= 0) != !device.empty()) {
        std::fprintf(stderr, "usage: startup_probe [--window N] [--click X,Y --device PATH] "
                             "[--settle MS] [--idle MS] PROGRAM [ARGS...]\n");
        return 2;
    }
    char **program = argv + i;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(
        c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask));

    pid_t pid = 0;
    const auto start = Clock::now();
    if (const int err = posix_spawn(&pid, program[0], nullptr, nullptr, program, environ)) {
        std::fprintf(stderr, "startup_probe: %s: %s\n", program[0], std::strerror(err));
        return 2;
    }
    const auto deadline = start + std::chrono::milliseconds(kWaitTimeoutMs);
    const xcb_window_t first = waitForMap(c, deadline);
    if (first == XCB_NONE)
        return fail(pid, "mapped no window", program[0]);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    xcb_window_t window = first;
    for (int n = 1; n < windowNo; ++n)
        if ((window = waitForMap(c, deadline)) == XCB_NONE)
            return fail(pid, "mapped too few windows", program[0]);
    // A window before it (a splash) is waited out: it may cover the place of the click.
    if (window != first && !waitForUnmap(c, first, deadline))
        return fail(pid, "kept its first window", program[0]);

    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!g)
        return fail(pid, "its window went away", program[0]);
    const int x = g->x, y = g->y, width = g->width, height = g->height;
    std::free(g);
    if (!device.empty()) {
        // The window takes input once it has been exposed; click until the device is held.
        auto next = Clock::now();
        while (!holds(pid, device)) {
            if (Clock::now() > deadline)
                return fail(pid, "did not open the device", program[0]);
            if (Clock::now() >= next) {
                click(c, screen->root, x + clickX, y + clickY);
                next = Clock::now() + std::chrono::milliseconds(500);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const long rss = statusKiB(pid, "status", "VmRSS");
    const long pss = statusKiB(pid, "smaps_rollup", "Pss");
    const long long cpuBefore = cpuNs(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
    const long long cpuAfter = cpuNs(pid);
    end(pid);
    xcb_disconnect(c);
    const double cpuPercent = idleMs > 0 ? 100.0 * double(cpuAfter - cpuBefore) / 1e6 / idleMs : 0;
    std::printf("%.2f %ld %ld %.4f %dx%d\n", ms, rss, pss, cpuPercent, width, height);
    return 0;
}
