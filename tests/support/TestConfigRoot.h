#pragma once

#include <QString>
#include <QTemporaryDir>

// Gives a test its own configuration root: $XDG_CONFIG_HOME points into a fresh temporary folder
// for the object's lifetime, so the program's "MorvaneCastrel" folder lands there.
class TestConfigRoot
{
public:
    TestConfigRoot();
    ~TestConfigRoot();

    QString root() const { return dir_.path(); }
    QString appDataDir() const { return dir_.path() + QStringLiteral("/MorvaneCastrel"); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};
