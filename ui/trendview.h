#pragma once

#include <QString>
#include <QWidget>

struct Reading;
class TrendStore;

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
    virtual void SetUnit(int channel, const QString &unit) = 0;
    // A new reading is in the store.
    virtual void AddReading(const Reading &reading) = 0;
    // The port is gone: recording waits (its status says so) until it is back.
    virtual void SetLinePaused(bool paused) = 0;
};

// Makes the trend window of `store`, a window of its own owned by `parent`.
using TrendViewFactory = TrendView *(*)(TrendStore &store, QWidget *parent);
