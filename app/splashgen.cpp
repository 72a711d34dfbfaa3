// Renders the splash picture at build time into files of raw pixels (QImage::Format_RGB32 in
// this machine's byte order, rows without padding), which the splash then reads in place: one
// with the Chinese words, one with their English.
// Usage: splashgen CHINESE_OUTPUT ENGLISH_OUTPUT
#include "language.h"
#include "splashpicture.h"

#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

namespace {
bool save(const QImage &picture, const char *path)
{
    QSaveFile out(QString::fromLocal8Bit(path));
    if (out.open(QIODevice::WriteOnly) &&
        out.write(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes()) ==
            picture.sizeInBytes() &&
        out.commit())
        return true;
    std::fprintf(stderr, "splashgen: cannot write %s\n", path);
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // the picture's text needs the font database
    if (argc != 3) {
        std::fprintf(stderr, "usage: splashgen CHINESE_OUTPUT ENGLISH_OUTPUT\n");
        return 2;
    }
    if (!save(SplashPicture(), argv[1]))
        return 1;
    if (!InstallEnglishTranslation() || !SplashPictureTranslated()) {
        std::fprintf(stderr, "splashgen: the picture's words have no English\n");
        return 1;
    }
    return save(SplashPicture(), argv[2]) ? 0 : 1;
}
