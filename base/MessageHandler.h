#pragma once

#include <QString>
#include <QtGlobal>

// The Qt message handler: one line "[yyyy-MM-dd hh:mm:ss]-- message" per message, appended to
// debug.log, warning.log, critical.log or fatal.log in logDir(), under one lock. Informational
// messages are written nowhere. A message longer than 4096 characters is cut there, with "…". A
// file that would grow beyond the size limit (4 MiB) is renamed
// to name.1, replacing the older one, and a new file is started (docs/logging.md).
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// appDataDir() + "/logs"; empty when the application-data folder is unknown (nothing is logged).
QString logDir();

// Routes libobs's own log output to stderr (never into our log files) with every push address
// masked, since libobs logs the full RTMP URL, stream key included, when it connects. The first
// report that the renderer cannot capture windows goes to warning.log as well.
void installEngineLogHandler();

// Routes protobuf's own reports (undecodable messages) into warning.log, one line per report
// site every 10 s with a count of those held back, instead of one line per item on stderr.
void installProtobufLogHandler();

// The size limit of each log file, in bytes (tests make it small).
void setLogSizeLimit(qint64 bytes);

// "rtmp://host/app/key" -> "rtmp://host/***" for every rtmp(s):// address in the text.
QString maskPushAddresses(const QString &text);
