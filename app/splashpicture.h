#pragma once

#include <QImage>

// The splash picture, 800 x 641, drawn at run time: the product name over a measuring motif.
QImage SplashPicture();
