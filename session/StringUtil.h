#pragma once

#include <QString>

#include <string>

// Display text of a platform message (a byte string in the local 8-bit encoding), up to its first
// zero byte.
inline QString toQString(const std::string &bytes)
{
    return QString::fromLocal8Bit(bytes.c_str());
}
