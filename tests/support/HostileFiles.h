#pragma once

#include <QByteArray>
#include <QString>

// Files that cost the reader far more than their size, made cheaply for the tests.
namespace HostileFiles {

// A PNG of 16000 x 16000 pixels in a few kilobytes: decoded, it takes gigabytes.
QByteArray hugePng();

// An animated GIF whose logical screen is width x height, with `frames` frames of one pixel each:
// a few bytes a frame, while a decoder keeps every frame at the screen's size.
QByteArray animatedGif(int width, int height, int frames);

// The header of a Photoshop picture of width x height (three channels of 8 bits), nothing after.
QByteArray psdHeader(int width, int height);

// Writes head at the start of a sparse file of `size` bytes (the rest reads as zeros and takes no
// disk). False when it cannot be written.
bool writeSparseFile(const QString &path, qint64 size, const QByteArray &head = QByteArray());

} // namespace HostileFiles
