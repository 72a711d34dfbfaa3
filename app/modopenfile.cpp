/*
 * Completes the text into a URL, adding a missing scheme for instance, and skips invalid results.
 */
#include "modopenfile.h"

#include <QDesktopServices>
#include <QUrl>

void OpenWithShell(const QString &fileOrUrl, const QString &directory, int showCommand)
{
    Q_UNUSED(showCommand);
    const QUrl url = QUrl::fromUserInput(fileOrUrl, directory);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}
