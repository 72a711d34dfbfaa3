#pragma once

#include "frmmain_requests.h"
#include "stationwalk.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class FrmMain;

namespace Ui {
class frmStations;
}

// How a probe through the window's request path ended, as the walks over the line read it;
// a read at station 0 that nothing answered is no reply.
ProbeEnd ProbeEndOf(FrmMainRequests::ProbeResult::Outcome outcome);

// "线上模块": the modules on the open port's line, found station by station (1 to 247) at the
// open rate through the window's request path, with progress and a Stop button; one row per
// station that answered, with its ID, temperature and sensor type. A double-click makes the
// row's station the window's station address. Not modal; closing it or Stop gives the line
// back once the probe on the line has ended.
class FrmStations : public QWidget
{
    Q_OBJECT
public:
    // The probes' source in the request queue.
    static constexpr const char *kProbeSource = "Stations";

    FrmStations(FrmMain &form, QWidget *parent = nullptr);
    ~FrmStations() override;

    // Walks the line anew, stations `first` to `last`; `port` names it in the title ("COM3").
    void Start(const QString &port, int first = kFirstStationAddress,
               int last = kLastStationAddress);
    void Stop();
    // The walk is under way (the line is its own).
    bool Scanning() const { return m_running; }
    // The stations found by the last walk (so far).
    QList<int> FoundStations() const;
    const StationScan *scan() const { return m_scan.get(); }
    Ui::frmStations *ui() const { return m_ui; }

signals:
    // A row was double-clicked.
    void StationChosen(int station);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SendStep();
    void StepEnded(const FrmMainRequests::ProbeResult &result);
    void ShowProgress();
    void ShowModule(const StationScan::Module &module);
    void Finish(const QString &why);

    FrmMain &m_form;
    Ui::frmStations *const m_ui;
    std::unique_ptr<StationScan> m_scan;
    QString m_port;
    int m_first = kFirstStationAddress;
    int m_last = kLastStationAddress;
    bool m_running = false;
    bool m_pending = false; // a probe of ours waits or is on the line
    int m_generation = 0;   // of the walk a probe belongs to
};
