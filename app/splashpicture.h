#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QSize>

inline constexpr QSize kSplashPictureSize(800, 641);
inline constexpr QImage::Format kSplashPictureFormat = QImage::Format_RGB32;

// The words in the picture, translated as the program's texts are.
inline constexpr char kSplashPictureContext[] = "SplashPicture";
inline constexpr const char *kSplashPictureTitle =
    QT_TRANSLATE_NOOP("SplashPicture", "温度变送模块调试软件");
inline constexpr const char *kSplashPictureLine =
    QT_TRANSLATE_NOOP("SplashPicture", "8 通道温度 / 模拟量采集  ·  Modbus RTU");

// Whether the installed translation gives the picture's words another language than the
// Chinese picture's.
inline bool SplashPictureTranslated()
{
    return QCoreApplication::translate(kSplashPictureContext, kSplashPictureTitle) !=
           QString::fromUtf8(kSplashPictureTitle);
}

// The splash picture: the product name over a measuring motif, its words in the language of
// the installed translation. Drawn once for each language, by the build (splashgen); the splash
// shows the one of its language.
QImage SplashPicture();
