#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One channel's expected reading: CHn=VALUE±TOL (or +-), or Sm.CHn=… for station m alone.
struct Expectation
{
    int station = 0; // 0: every station checked
    int channel = 0; // 1..8
    double value = 0;
    double tolerance = 0;
};

// "CH3=25±0.5", "ch3 = 25 +- 0.5", "S5.CH3=25±0.5"; none with the reason.
std::optional<Expectation> ParseExpectation(const QString &text, QString *error);
// Expectations one a line; blank lines and lines from '#' are skipped. Errors name the line.
QList<Expectation> ParseExpectationList(const QString &text, QStringList *errors);

// An expectation held against a channel's reading (none: the module's error code).
struct ChannelCheck
{
    Expectation expected;
    std::optional<double> reading;
    bool pass = false;
};
ChannelCheck CheckChannel(const Expectation &e, std::optional<double> reading);

// What one station is held to: the expectations for it by name, and for its other channels those
// for every station, in the order given.
QList<Expectation> ExpectationsFor(const QList<Expectation> &all, int station);

// The checks against the module document's channels, in the order given.
QList<ChannelCheck> CheckReading(const QList<Expectation> &expected,
                                 const QJsonObject &moduleDocument);
bool AllPass(const QList<ChannelCheck> &checks);

// The result for a file and the record store: "result" pass/fail and one entry a channel.
QJsonObject CheckResultObject(const QList<ChannelCheck> &checks);
// The same read back from a file written by check; none with the reason.
std::optional<QList<ChannelCheck>> ChecksFromObject(const QJsonObject &o, QString *error);
// For people: 通道 期望 读数 结果, then the verdict.
QString CheckTable(const QList<ChannelCheck> &checks);
// "25 ± 0.5"
QString ExpectationText(const Expectation &e);
// 合格 or 不合格.
QString VerdictText(bool pass);
// A check as a table row: CHn, the expectation, the reading (错误: the module's error code), the
// verdict.
QStringList CheckRow(const ChannelCheck &c);
