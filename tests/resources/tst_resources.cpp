#include "support/ObsManagerTestMain.h"
#include "ui_loginwindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QMainWindow>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

// Every image that a form's style sheet or the code names must be in the bundle. The scan reads
// the forms and sources of the tree, so forms and code added later are covered too. Patterns
// such as "emojis/%1.gif" are checked where they are filled in.
class TestResources : public QObject
{
    Q_OBJECT

    QString source = qEnvironmentVariable("CASTREL_SOURCE_DIR");

    QMap<QString, QStringList> referencedImages() const
    {
        static const QRegularExpression name(
            QStringLiteral(":/CastrelForKuvo/Resources/[^\"'()%\\s;<>]+\\.(?:png|gif|ico|jpg)"));
        QMap<QString, QStringList> found; // resource path -> files naming it
        const QStringList folders{"resources/forms", "app",    "studio",  "widgets",
                                  "session",         "update", "platform"};
        for (const QString &folder : folders) {
            QDirIterator it(source + "/" + folder, {"*.ui", "*.cpp", "*.h", "*.qss"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QString text = QString::fromUtf8(file.readAll());
                auto matches = name.globalMatch(text);
                while (matches.hasNext())
                    found[matches.next().captured(0)] << QDir(source).relativeFilePath(path);
            }
        }
        return found;
    }

private slots:
    void everyNamedImageExists()
    {
        QVERIFY(!source.isEmpty());
        const auto found = referencedImages();
        QVERIFY(found.size() >= 8); // the alert dialog's own images at least
        QStringList missing;
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            if (!QFile::exists(it.key()))
                missing << it.key() + " (" + it.value().join(", ") + ")";
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join("\n")));
    }

    void everyBundledImageDecodes()
    {
        QDirIterator it(":/CastrelForKuvo/Resources", QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QImageReader reader(path);
            QVERIFY2(reader.canRead(), qPrintable(path));
            QVERIFY2(!reader.read().isNull(), qPrintable(path));
            ++count;
        }
        QVERIFY(count > 100);
        QVERIFY(!QIcon(":/CastrelForKuvo/Resources/icon/castrelKuvo.ico").isNull());
    }

    // A style sheet's background image is drawn unscaled: a face of another size than its button
    // leaves edges showing.
    void loginProviderFacesFitTheirButtons()
    {
        QMainWindow window;
        Ui::LoginWindow form;
        form.setupUi(&window);
        for (QPushButton *button : {form.wechatBtn, form.weiboBtn, form.qqBtn}) {
            QCOMPARE(button->minimumSize(), button->maximumSize());
            for (const char *face : {"thirdlogin_normal", "thirdlogin_click"}) {
                const QString path =
                    QStringLiteral(":/CastrelForKuvo/Resources/images/login/%1.png").arg(face);
                QCOMPARE(QImageReader(path).size(), button->maximumSize());
            }
        }
    }

    void fiftyAnimatedEmojis()
    {
        const QStringList codes =
            QString::fromUtf8(
                "点我 鼓掌 黑线 欢呼 哭 雷劈 呐喊 亲 闪光 送花 偷笑 晚安 笑哭 赞 中箭 爱心 颤抖 "
                "吃药 "
                "饿 害羞 流汗 怒 跳舞 问号 拥抱 白眼 棒棒 大腿 得瑟 嗯嗯 发怒 尴尬 鬼脸 跪拜 好累 "
                "呵呵 "
                "哼哼 花痴 坏笑 惊讶 可怜 酷酷 溜溜 懵圈 撒娇 我晕 嘘嘘 荧光 招呼 打脸")
                .split(' ');
        QCOMPARE(codes.size(), 50);
        for (const QString &code : codes) {
            QMovie movie(
                QStringLiteral(":/CastrelForKuvo/Resources/images/emojis/[%1].gif").arg(code));
            QVERIFY2(movie.isValid(), qPrintable(code));
            QVERIFY2(movie.frameCount() > 1, qPrintable(code));
            // Every frame floats: a round face on a transparent ground, no square behind it
            // (and no trace of the frame before).
            for (int frame = 0; frame < movie.frameCount(); ++frame) {
                QVERIFY(movie.jumpToFrame(frame));
                const QImage image = movie.currentImage();
                const int w = image.width() - 1, h = image.height() - 1;
                for (const QPoint &corner :
                     {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
                    QVERIFY2(qAlpha(image.pixel(corner)) == 0,
                             qPrintable(QStringLiteral("%1 frame %2").arg(code).arg(frame)));
                QVERIFY2(qAlpha(image.pixel(w / 2, h / 2)) == 255, qPrintable(code));
            }
        }
    }
};

CASTREL_TEST_MAIN(TestResources)
#include "tst_resources.moc"
