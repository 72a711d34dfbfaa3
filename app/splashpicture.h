#pragma once

#include <QImage>
#include <QSize>

inline constexpr QSize kSplashPictureSize(800, 641);
inline constexpr QImage::Format kSplashPictureFormat = QImage::Format_RGB32;

// The splash picture: the product name over a measuring motif. Drawn once, by the build
// (splashgen); the splash shows the result.
QImage SplashPicture();
