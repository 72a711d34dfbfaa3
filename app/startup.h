#pragma once

#include <QApplication>
#include <optional>

class QLocale;

// Answers --help and --version, which need no window system. Returns the exit status when the
// command line is answered, std::nullopt when the program is to start.
std::optional<int> answerCommandLine(int argc, char **argv);

// Loads Qt's own texts (message-box buttons, context menus, file dialogs) for `locale` from
// Qt's translations folder; false when there are none for it.
bool installQtTranslations(const QLocale &locale);

// Until released, a window system that cannot be reached ends the program with one line on
// stderr and status 1, where Qt would abort; messages logged meanwhile (Qt's platform warnings
// among them) are held back, and passed on at release.
class WindowSystemGuard
{
protected:
    WindowSystemGuard();
    ~WindowSystemGuard();
    void release();

private:
    bool m_active = true;
};

// The tool's application object: constructed where a bare QApplication would be, it turns a
// missing display into a message, loads Qt's translations for the user's locale and refuses
// a command line it does not take (status 1).
class ToolApplication : private WindowSystemGuard, public QApplication
{
public:
    ToolApplication(int &argc, char **argv);
};
