// Starts one program on the X display and reports, on one line: the milliseconds from its exec
// to its first top-level window mapped; after its N-th top-level window is up and the first
// one gone (and, with --click, a click into it has made the program open DEVICE) and a
// settling time: its resident and proportional memory in KiB and its processor time over an
// idle spell in per cent of one core; the N-th window's size; and the milliseconds from its
// exec to the first drawing into its first window (the X Damage extension reports it), which is
// when the user sees more than an empty frame. Then ends it (SIGTERM).
// Usage: startup_probe [--window N] [--click X,Y --device PATH] [--settle MS] [--idle MS]
//                      PROGRAM [ARGS...]
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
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

// What the display reports about the program's top-level windows, in the order it happens.
// Every new top-level window gets a damage watch at its creation, before it can be drawn.
class Watcher
{
public:
    Watcher(xcb_connection_t *c, xcb_window_t root) : m_c(c)
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_request_check(c,
                          xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(c, &xcb_damage_id);
        if (damage && damage->present) {
            std::free(xcb_damage_query_version_reply(
                c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
                nullptr));
            m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        }
    }
    bool canSeeDrawing() const { return m_damageEvent >= 0; }

    // Handles the next event; false at the deadline or when the display is lost.
    bool pump(Clock::time_point deadline)
    {
        xcb_generic_event_t *e = nextEvent(deadline);
        if (!e)
            return false;
        const int type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *n = reinterpret_cast<xcb_create_notify_event_t *>(e);
            if (!n->override_redirect && canSeeDrawing()) {
                xcb_damage_create(m_c, xcb_generate_id(m_c), n->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(m_c);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto *n = reinterpret_cast<xcb_map_notify_event_t *>(e);
            if (!n->override_redirect)
                mapped.push_back(n->window);
        } else if (type == XCB_UNMAP_NOTIFY) {
            gone.insert(reinterpret_cast<xcb_unmap_notify_event_t *>(e)->window);
        } else if (type == XCB_DESTROY_NOTIFY) {
            gone.insert(reinterpret_cast<xcb_destroy_notify_event_t *>(e)->window);
        } else if (type == m_damageEvent) {
            const auto *n = reinterpret_cast<xcb_damage_notify_event_t *>(e);
            firstDrawn.emplace(n->drawable, Clock::now()); // the first one stays
        }
        std::free(e);
        return true;
    }

    std::deque<xcb_window_t> mapped;
    std::set<xcb_window_t> gone;
    std::map<xcb_window_t, Clock::time_point> firstDrawn;

private:
    xcb_generic_event_t *nextEvent(Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            if (xcb_generic_event_t *e = xcb_poll_for_event(m_c))
                return e;
            if (xcb_connection_has_error(m_c))
                return nullptr;
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            poll(&p, 1, int(std::max<long long>(1, left.count())));
        }
        return nullptr;
    }

    xcb_connection_t *m_c;
    int m_damageEvent = -1;
};

// Pumps until `done` holds; false at the deadline.
template <typename Done> bool waitUntil(Watcher &watch, Clock::time_point deadline, Done done)
{
    while (!done())
        if (!watch.pump(deadline))
            return false;
    return true;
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
    Watcher watch(c, screen->root);
    if (!watch.canSeeDrawing()) {
        std::fprintf(stderr, "startup_probe: the X server has no Damage extension\n");
        return 2;
    }

    pid_t pid = 0;
    const auto start = Clock::now();
    if (const int err = posix_spawn(&pid, program[0], nullptr, nullptr, program, environ)) {
        std::fprintf(stderr, "startup_probe: %s: %s\n", program[0], std::strerror(err));
        return 2;
    }
    const auto deadline = start + std::chrono::milliseconds(kWaitTimeoutMs);
    const auto msSinceStart = [start](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - start).count();
    };
    if (!waitUntil(watch, deadline, [&] { return !watch.mapped.empty(); }))
        return fail(pid, "mapped no window", program[0]);
    const double mappedMs = msSinceStart(Clock::now());
    const xcb_window_t first = watch.mapped.front();
    if (!waitUntil(watch, deadline, [&] { return watch.firstDrawn.count(first) > 0; }))
        return fail(pid, "drew nothing into its window", program[0]);
    const double drawnMs = msSinceStart(watch.firstDrawn.at(first));
    if (!waitUntil(watch, deadline, [&] { return int(watch.mapped.size()) >= windowNo; }))
        return fail(pid, "mapped too few windows", program[0]);
    const xcb_window_t window = watch.mapped[size_t(windowNo - 1)];
    // A window before it (a splash) is waited out: it may cover the place of the click.
    if (window != first && !waitUntil(watch, deadline, [&] { return watch.gone.count(first) > 0; }))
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
    std::printf("%.2f %ld %ld %.4f %dx%d %.2f\n", mappedMs, rss, pss, cpuPercent, width, height,
                drawnMs);
    return 0;
}
