/*
 * Decides what the process becomes and runs it to its exit code. A lone "data=" argument makes it
 * a hand-off process without an application object, which publishes the text in shared memory and
 * waits for a reader. With no argument, or several, ObsManager is built first, because the
 * translations, the folders and the login window need it.
 */
#include "app/Startup.h"

#include "app/ObsManager.h"
#include "app/SharedMemoryUtil.h"
#include "base/MessageHandler.h"
#include "platform/browser/ShowBrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

int castrelMain(int argc, char *argv[])
{
    // No application object exists yet, so the executable's folder comes from the kernel.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!exe.isEmpty())
        QDir::setCurrent(QFileInfo(exe).absolutePath());
    // The path is relative to the folder set above, so that step has to come first.
    QCoreApplication::addLibraryPath(QStringLiteral("./"));

    if (argc == 2) {
        const QString argument = QString::fromUtf8(argv[1]);
        if (argument.startsWith(QLatin1String("data=")))
            return runHandOff(argument);
        // Only a lone argument is judged: "foo" ends here, while none or two go on to
        // runApplication().
        return -1;
    }
    return runApplication(argc, argv);
}

int runHandOff(const QString &argument)
{
    const QString payload = QString(argument).remove(QStringLiteral("data="));
    SharedMemoryUtil memory;
    if (!memory.writeData(payload))
        return -1;
    // Looks every 50 ms. The object must outlive the loop: its destruction detaches, and the last
    // detach removes the segment.
    while (memory.isUnconsumed())
        QThread::msleep(50);
    return -1;
}

void installQtTranslations()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    // A catalogue shipped in "languages" beside the executable wins; otherwise Qt's own
    // translations of the system (Debian: qttranslations5-l10n).
    const QString shipped = QCoreApplication::applicationDirPath() +
                            QStringLiteral("/languages/%1").arg(QStringLiteral("qt_zh_CN.qm"));
    // A shipped catalogue that exists but does not load is not followed by the system's one.
    const bool loaded =
        QFile::exists(shipped)
            ? translator->load(shipped)
            : translator->load(QStringLiteral("qtbase_zh_CN"),
                               QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    if (loaded)
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

int runApplication(int argc, char *argv[])
{
    prepareBrowserEnvironment();
    ObsManager program(argc, argv);
    // Messages from the ObsManager constructor above still go to Qt's default handler.
    qInstallMessageHandler(messageHandler);
    try {
        installQtTranslations();
        QApplication::setWindowIcon(
            QIcon(QStringLiteral(":/CastrelForKuvo/Resources/icon/castrelKuvo.ico")));
        // Only a thrown text leads to the folder alert and exit code 1; other exceptions reach the
        // outer catch and give -1.
        try {
            program.InitApplication();
        } catch (const char *failure) {
            // Its failures are all about the configuration folder.
            return program.ConfigFolderFailed(QString::fromUtf8(failure));
        }
        program.OpenLoginWindow(true);
        return program.exec();
    } catch (...) {
        return -1;
    }
}
