/*
 * Points $XDG_CONFIG_HOME at a temporary folder and later restores it, telling a variable that was
 * unset from an empty one.
 */
#include "support/TestConfigRoot.h"

TestConfigRoot::TestConfigRoot()
{
    hadPrevious_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    previous_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
}

TestConfigRoot::~TestConfigRoot()
{
    if (hadPrevious_)
        qputenv("XDG_CONFIG_HOME", previous_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}
