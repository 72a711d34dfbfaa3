#include "commands.h"
#include "opencause.h"
#include "posixserial.h"

#include <QCoreApplication>

namespace {

// Free, or why the port would not open, as far as the system tells without opening it: a
// port that another program uses keeps its bytes and settings.
QString PortState(SerialLibrary &lib, int port)
{
    // A server is not connected to: a connect could push its present user off the line.
    if (lib.portInfo(port).kind != PortKind::Device)
        return QCoreApplication::translate("ht08ctl", "网络端口, 未连接");
    const OpenError e = lib.checkPort(port);
    return e.cause == OpenCause::None ? QCoreApplication::translate("ht08ctl", "空闲")
                                      : OpenCauseText(e);
}

} // namespace

int CmdPorts(CommandContext &c)
{
    const QMap<int, QString> &devices = c.ports.map().devices();
    if (devices.isEmpty()) {
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl ports: 端口映射为空"));
        return ExitCode::Line;
    }
    PosixSerialLibrary lib(c.ports.map());
    QString text;
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        const PortInfo info = lib.portInfo(it.key());
        QStringList cols = {QStringLiteral("COM%1").arg(it.key()), it.value(),
                            PortState(lib, it.key())};
        if (!info.description.isEmpty() || !info.byId.isEmpty())
            cols << (info.description.isEmpty() ? QStringLiteral("-") : info.description);
        if (!info.byId.isEmpty())
            cols << info.byId;
        text += cols.join(u'\t') + u'\n';
    }
    c.console.out(text);
    return ExitCode::Done;
}
