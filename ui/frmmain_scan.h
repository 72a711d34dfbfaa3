#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class FrmMain;
class cAutoComm;
class QComboBox;
class QLineEdit;
class QPushButton;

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
    // The window's controls the scan touches, by their form names, and no others.
    struct Controls
    {
        QPushButton *Command1; // off while a scan runs
        // Blanked (bt to its first entry) as the scan starts.
        QLineEdit *CH1;
        QComboBox *bt;
        QLineEdit *just1;
        QLineEdit *fhGPRSaddr;
        // Set to the line a module answered on; Parity's entries name a trial's parity.
        QComboBox *ComboPort;
        QComboBox *Combt;
        QComboBox *StopBit;
        QComboBox *Parity;
    };

    FrmMainScan(FrmMain &form, const Controls &controls);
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
    const Controls m_controls;
    QPointer<cAutoComm> m_oAC;
    bool m_found = false; // a module answered during this scan
};
