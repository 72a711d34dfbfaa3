#pragma once

#include "module1.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QVector>
#include <cstdint>
#include <iterator>
#include <optional>

class cComm;
class Timer;

// Finds the port, baud rate and parity at which a module answers: walks COM1..COM16 and, on
// each, BaudList without parity, then BaudList again at each other parity the module offers
// (at one stop bit: a UART checks only the first, so either side at two still hears the
// other); every trial writes the probe and waits for a reply to it (a burst that holds none,
// such as the probe's echo or noise, lets the trial run on to its wait). A port stays open
// from trial to trial, its line changed in place. A trial that hears nothing costs its
// time-out: the next trial goes at once and its wait is where a late reply shows.
// Consecutive probes on a port ask for different register counts, so a late reply never
// answers one of the next probes; a late reply (told by LateReply) or other bytes after
// silent trials make the scan go back, once a port, to the silent trial they may answer and
// make it and the trials after it again, heard out. The port's last trial is heard out.
// Driven by the ticks of a borrowed timer and the OnComm of a borrowed port object; both stay
// the holder's (never destroyed here). Destroying the engine drops its connections, which ends
// a scan. Handlers of the held objects that were connected before InitComm run before the
// engine's, so the engine's timer settings are what stands after every tick and OnComm.
class cAutoComm : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 16;
    static constexpr int kNextTrialMs = 10;
    // After a time-out the next trial on the port goes at once: the timer's shortest interval
    // (an interval of 0 never fires).
    static constexpr int kNextAtOnceMs = 1;
    static constexpr int kMinWaitMs = 100;
    // A trial waits this many times the probe's time on the line (10 bits a byte).
    static constexpr double kWaitFactor = 4.5;
    static constexpr int kBitsPerByte = 10;
    // Added to the wait of a trial that is heard out, so that a reply that begins after the
    // time-out is still reported within it: the port object's 100 ms idle gap, two 50 ms poll
    // periods and the module's turnaround.
    static constexpr int kReportMarginMs = 250;
    // Probes of this many register counts take turns on a port: the given probe's count,
    // then one fewer each.
    static constexpr int kProbeShapes = 4;
    // Bytes that begin this long after a silent trial's time-out may be its late reply.
    static constexpr int kLateWindowMs = 500;
    // A port whose line is set at a serial device server gets one trial, named by this rate
    // and waiting as long as a trial at the list's slowest rate (the server's may be any).
    static constexpr int kFixedLineRate = 9600;
    // The parities of the passes over BaudList, as OpenComm's choices (0 none, 1 odd, 2 even):
    // the module's default first, then the Modbus default.
    static constexpr int kTrialParities[] = {0, 2, 1};
    static constexpr int kParityCount = int(std::size(kTrialParities));

    // What the next tick of the timer does (DetectMode); the numbers are the engine's own.
    enum DetectState : int {
        Idle = 0,        // no scan: ticks do nothing
        NextTrial = 1,   // start the next trial
        AwaitReply = 2,  // the probe is out: a tick now means the trial timed out
        ReplyDue = 3,    // the reply to the probe has come: a tick takes it
        BurstEnding = 4, // the wait ran out while bytes were arriving: a tick, or the end of
                         // their burst, decides the trial
        Connecting = 5,  // a serial device server is being reached: the port object's
                         // OpenFinished goes on with the trial (the timer is off meanwhile)
    };
    Q_ENUM(DetectState)

    // How the last trial ended (read in the EndDetect handler).
    enum class TrialOutcome {
        Replied,      // a reply to the probe came
        TimedOut,     // no reply to the probe within the wait (other bytes are not one)
        NotOpened,    // the port did not open; cComm::LastOpenError says why
        RateRejected, // the port object has no code for the rate
        PortLost,     // the device went away during the trial
    };
    Q_ENUM(TrialOutcome)

    explicit cAutoComm(QObject *parent = nullptr);
    ~cAutoComm() override;

    void InitComm(cComm *oFrmComm, Timer *oFrmTimer, const QByteArray &arrSendBuff);
    void StartAutoDetect();

    // The frame routines under the engine's names: aliases, not copies.
    static constexpr auto &CheckCRC = CheckFrameCRC;
    static constexpr auto &GetCRC = CalcCRC16;
    static constexpr auto &GetHEXString = BytesToHexText;
    static constexpr auto &GetByteArrForHexString = HexTextToBytes;

    // Port under test: 0 before the first trial, 17 once all ports are done.
    int ComPort() const { return m_comPort; }
    // Rate under test; 0 while no rate is (BaudIndex -1 after InitComm, StartAutoDetect or a
    // port change before its first trial).
    int Baudrate() const;
    // Parity choice under test (OpenComm's: 0 none, 1 odd, 2 even); 0 while no rate is.
    int Parity() const;

    const QVector<int> &BaudList() const { return m_baudList; }
    DetectState DetectMode() const { return m_detectMode; }
    // From StartAutoDetect to AllOK (or the next InitComm).
    bool IsScanning() const { return m_scanning; }

    // The first reply to `probe` within `bytes`: a frame with a right CRC that answers the
    // probe in full (MatchReply), every register it asks for. The window's probe goes to
    // station 0, so any station may answer: xx 03 0A, ten data bytes, CRC; 15 bytes. The
    // probe's echo is not one.
    static std::optional<QByteArray> FindProbeReply(const QByteArray &bytes,
                                                    const QByteArray &probe);
    TrialOutcome LastOutcome() const { return m_outcome; }

    // Time-out of one trial in ms: (bytes x 10) / rate x 4.5 x 1000, rounded half to even, at
    // least kMinWaitMs; capped at the largest timer interval. A reply whose first byte has
    // come by then is waited for to its end.
    static int TrialWait(qsizetype probeBytes, int rate);
    // The wait of a trial heard out: TrialWait plus kReportMarginMs (capped likewise).
    static int HearOutWait(qsizetype probeBytes, int rate);
    // The probe of a trial: `probe` asking for `shape` registers fewer (with its CRC), when it
    // is a read of more than kProbeShapes registers; else `probe` itself.
    static QByteArray TrialProbe(const QByteArray &probe, int shape);
    // The probe the trial under way wrote (empty before the first).
    const QByteArray &CurrentProbe() const { return m_trialProbe; }

signals:
    // A reply was taken. isContinue is false on entry; a handler that sets it makes the scan
    // go on with the next rate on the same port. Direct connections only (references).
    void RecvData(QByteArray &outData, bool &isContinue);
    // StartDetect and EndDetect name the port and rate; Parity() tells the trial's parity.
    void StartDetect(int CurCommPort, int CurBaudrate);
    // Before the one trial on a port whose line the engine cannot set (raw TCP: the rate and
    // format are the server's): its other rates are not tried.
    void FixedLine(int CurCommPort);
    // A Modbus TCP gateway's port, passed over untried: the gateway sets the line and takes no
    // RTU probe; its stations are asked one by one instead.
    void GatewayPort(int CurCommPort);
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    // A reply to an earlier trial's probe came in the trial under way: it is not credited
    // (that trial is made again). Raised before the trial's EndDetect.
    void LateReply(const QByteArray &reply);
    void AllOK();

private:
    static QVector<int> SplitLongList(const QString &text);

    void oTimer_Timer();
    void oComm_OnComm();
    void StartTrial();
    // The rest of a trial once its open has ended.
    void TrialOpened(std::optional<int> opened);
    void oComm_OpenFinished(int result);
    void TrialTimedOut();
    void TakeReply();
    void BurstEnded();
    void TrialLost();
    void EndTrialWithout(TrialOutcome outcome);
    // A trial timed out: what it heard may be an earlier silent trial's late reply.
    void NoteSilence();
    void ForgetPort();
    int Ordinal() const { return m_parityIndex * int(m_baudList.size()) + m_baudIndex; }
    void oComm_OnPortLost();
    void CollectTrialBytes();
    void DiscardReceived();
    void EndScan();
    int ReplyBurstMs() const;
    // The rate the trial's waits are worked out from: the slowest of the list when the line
    // is the server's (it may run at any of them).
    int TimingRate() const;
    // The rest of the port's trials are not tried.
    void SkipPort();

    void TimerOff();
    void Rearm(int ms);
    void Detach();

    DetectState m_detectMode = Idle;
    QVector<int> m_baudList;
    int m_comPort = 0;
    int m_baudIndex = 0;
    int m_parityIndex = 0; // into kTrialParities
    QByteArray m_probeFrame;
    QByteArray m_replyData;
    QByteArray m_trialBytes; // what the port object received during this trial
    TrialOutcome m_outcome = TrialOutcome::TimedOut;
    bool m_portLost = false; // the trial's device went away
    bool m_continueScan = false;
    bool m_fixedLine = false; // the port under test is raw TCP
    // This port's silent trials that may still be answered late, the newest last.
    struct Silent
    {
        int baudIndex;
        int parityIndex;
        QByteArray probe;
        std::uint32_t sentTick;
        int waitMs;
    };
    QVector<Silent> m_silent;
    QByteArray m_trialProbe;
    std::uint32_t m_sentTick = 0;
    std::uint32_t m_heardTick = 0; // when the first of m_trialBytes came
    int m_trialWaitMs = 0;
    int m_sentOnPort = 0;
    bool m_keptOpen = false; // the trial changed the line of the port left open
    bool m_hearOut = false;  // the trial under way is heard out
    bool m_wentBack = false; // this port has had its trials made again
    int m_hearOutUntil = -1; // trials up to this ordinal are heard out
    std::optional<std::pair<int, int>> m_goBackTo; // the next trial: parity and rate index
    QPointer<cComm> m_oComm;
    QPointer<Timer> m_oTimer;

    bool m_scanning = false;
    bool m_inTick = false;
    QMetaObject::Connection m_tickConn;
    QMetaObject::Connection m_commConn;
    QMetaObject::Connection m_lostConn;
    QMetaObject::Connection m_openConn;
};
