#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class FrmMain;
class cAutoComm;

// The port and baud-rate scan of the main window: the Click of Command1 (hidden in the
// layout, but callable) and the handlers of the engine's events. The engine borrows the
// window's oComm and Timer1 for the length of one scan.
//
// The engine connects to Timer1 and oComm in InitComm, that is after every handler the window
// connected while loading, so its timer settings are what stands after each tick and OnComm.
class FrmMainScan : public QObject
{
    Q_OBJECT
public:
    explicit FrmMainScan(FrmMain &form);
    // Releases a running scan's engine; the port and Timer1 are then left to the window.
    ~FrmMainScan() override;

    // The engine of the running scan; null outside a scan.
    cAutoComm *oAC() const;

    // The probe frame: "00 03 00 00 00 05" with its CRC, 00 03 00 00 00 05 84 18.
    static QByteArray ProbeFrame();

public slots:
    void Command1_Click();

private:
    void oAC_StartDetect(int CurCommPort, int CurBaudrate);
    void oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void oAC_RecvData(QByteArray &outData, bool &isContinue);
    void oAC_AllOK();

    void ReleaseEngine();

    FrmMain &m_form;
    QPointer<cAutoComm> m_oAC;
    bool m_found = false; // a module answered during this scan
};
