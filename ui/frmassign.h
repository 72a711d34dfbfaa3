#pragma once

#include "frmmain_requests.h"
#include "stationwalk.h"

#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class FrmMain;
class Timer;

namespace Ui {
class frmAssign;
}

// "分配站地址": new modules get the addresses of a range one after another (AddressAssignment),
// each step through the window's request path and shown in the list, errors included. The user
// connects the next new module and presses "已接上" (Enter). Not modal.
class FrmAssign : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *kProbeSource = "Assign";

    // `taken`: asked at each start for the addresses already found on the line.
    FrmAssign(FrmMain &form, std::function<QSet<int>()> taken, QWidget *parent = nullptr);
    ~FrmAssign() override;

    // A walk over the range the spin boxes give.
    void Begin();
    // "已接上": the next module is connected.
    void ModuleConnected();
    void Stop();
    // A step is under way (the line is the walk's).
    bool Busy() const;
    const AddressAssignment *walk() const { return m_walk.get(); }
    Ui::frmAssign *ui() const { return m_ui; }
    // The wait for a restarted module; tests fire it.
    Timer *settleTimer() const { return m_settle; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Run();
    void StepEnded(const FrmMainRequests::ProbeResult &result);
    void Show();

    FrmMain &m_form;
    Ui::frmAssign *const m_ui;
    std::function<QSet<int>()> m_taken;
    std::unique_ptr<AddressAssignment> m_walk;
    Timer *const m_settle;
    bool m_pending = false;
    int m_generation = 0;
    QString m_shown; // the status last added to the list
};
