#pragma once

#include <QString>
#include <QtGlobal>

// The Qt message handler: one line "[yyyy-MM-dd hh:mm:ss]-- message" per message, appended to
// debug.log, warning.log, critical.log or fatal.log in logDir(), under one lock. Informational
// messages are written nowhere.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// appDataDir() + "/logs"; empty when the application-data folder is unknown (nothing is logged).
QString logDir();

// Routes libobs's own log output to stderr (never into our log files) with every push address
// masked, since libobs logs the full RTMP URL, stream key included, when it connects.
void installEngineLogHandler();

// "rtmp://host/app/key" -> "rtmp://host/***" for every rtmp(s):// address in the text.
QString maskPushAddresses(const QString &text);
