// Renders the splash picture at build time into a file of raw pixels (QImage::Format_RGB32 in
// this machine's byte order, rows without padding), which the splash then reads in place.
// Usage: splashgen OUTPUT
#include "splashpicture.h"

#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // the picture's text needs the font database
    if (argc != 2) {
        std::fprintf(stderr, "usage: splashgen OUTPUT\n");
        return 2;
    }
    const QImage picture = SplashPicture();
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes()) !=
            picture.sizeInBytes() ||
        !out.commit()) {
        std::fprintf(stderr, "splashgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
