#pragma once

#include "reading.h"

#include <QList>
#include <QString>
#include <QWidget>

class StationTrends;

// The trend window as the main window sees it. Its plot is drawn by a library the tool does not
// link: the window lives in the module ht08-trend (trendmodule.h), loaded when it is first
// opened. No Q_OBJECT here on purpose: its meta-object would live in the tool, which the module
// does not link; the module's class has its own.
class TrendView : public QWidget
{
public:
    using QWidget::QWidget;

    // What the window watches, e.g. "COM1, 站地址 1".
    virtual void SetSubject(const QString &subject) = 0;
    // The stations periodic reading goes round: the columns of a recording started from now
    // on (none or one: a single module's columns).
    virtual void SetStations(const QList<int> &stations) = 0;
    // A round's readings are in the store (a single read of all eight: a round of one).
    virtual void AddRound(const QList<StationReading> &round) = 0;
    // The port is gone: recording waits (its status says so) until it is back.
    virtual void SetLinePaused(bool paused) = 0;
};

// Makes the trend window of `trends`, a window of its own owned by `parent`.
using TrendViewFactory = TrendView *(*)(StationTrends &trends, QWidget *parent);
