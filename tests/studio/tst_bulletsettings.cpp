/*
 * Tests how the overlay's settings are loaded from a configuration and how the text colour is made
 * from them. loadBulletSettings() writes four shared variables, and each row compares all of them,
 * so a fallback for one key cannot disturb another unnoticed. bulletTextColor() reads the
 * variables directly, so its test sets them without a configuration.
 */
#include "studio/overlay/BulletSettings.h"

#include <QtTest>

class tst_BulletSettings : public QObject
{
    Q_OBJECT

private slots:
    void loadsWithFallbacks_data()
    {
        QTest::addColumn<bool>("hasConfig");
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("transparency");
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<bool>("onRight");

        const QString yellow = QStringLiteral("#ffff00");
        QTest::newRow("no configuration") << false << QString() << 100 << yellow << 14 << false;
        QTest::newRow("keys absent") << true << QString() << 100 << yellow << 14 << false;
        QTest::newRow("as stored") << true
                                   << "Transparency=70\nFontColor=#00ff00\nFontSize=20\n"
                                      "Location=true\n"
                                   << 70 << "#00ff00" << 20 << true;
        // Transparency works as opacity in percent. Zero and negative values fall back to 100, so
        // 1 is the smallest value kept.
        QTest::newRow("transparency 0 is opaque") << true << "Transparency=0\n"
                                                  << 100 << yellow << 14 << false;
        QTest::newRow("negative transparency") << true << "Transparency=-5\n"
                                               << 100 << yellow << 14 << false;
        QTest::newRow("transparency 1 kept") << true << "Transparency=1\n"
                                             << 1 << yellow << 14 << false;
        QTest::newRow("colour by name") << true << "FontColor=red\n"
                                        << 100 << "#ff0000" << 14 << false;
        // A text that QColor cannot read gives the default yellow, not an invalid colour.
        QTest::newRow("colour naming nothing") << true << "FontColor=notacolour\n"
                                               << 100 << yellow << 14 << false;
        QTest::newRow("font size 0") << true << "FontSize=0\n" << 100 << yellow << 14 << false;
        // Unlike transparency, only a font size of 0 falls back; -3 passes through unchanged.
        QTest::newRow("negative font size kept") << true << "FontSize=-3\n"
                                                 << 100 << yellow << -3 << false;
        QTest::newRow("left side") << true << "Location=false\n" << 100 << yellow << 14 << false;
    }

    void loadsWithFallbacks()
    {
        QFETCH(bool, hasConfig);
        QFETCH(QString, section);
        QFETCH(int, transparency);
        QFETCH(QString, color);
        QFETCH(int, fontSize);
        QFETCH(bool, onRight);

        config_t *config = nullptr;
        if (hasConfig) {
            // With an empty section text the [Bullet] header is still there, which tests absent
            // keys apart from an absent configuration.
            const QByteArray ini = "[Bullet]\n" + section.toUtf8();
            QCOMPARE(config_open_string(&config, ini.constData()), CONFIG_SUCCESS);
        }
        // Values that no row expects, so that each row sees its own load.
        bulletTransparency = 55;
        bulletFontColor = Qt::blue;
        bulletFontSize = 99;
        // The opposite of the expected side, so a load that leaves the variable alone fails in
        // each row.
        bulletOnRight = !onRight;

        loadBulletSettings(config);
        config_close(config);

        QCOMPARE(bulletTransparency, transparency);
        QCOMPARE(bulletFontColor.name(), color);
        QCOMPARE(bulletFontSize, fontSize);
        QCOMPARE(bulletOnRight, onRight);
    }

    void textColourTakesTheTransparencyAsAlpha_data()
    {
        QTest::addColumn<int>("transparency");
        QTest::addColumn<int>("alpha");
        QTest::newRow("100") << 100 << 255;
        // 70 percent of 255 is 178.5, cut to 178; likewise 10 percent gives 25.5 and so 25.
        QTest::newRow("70 truncated") << 70 << 178;
        QTest::newRow("10") << 10 << 25;
        // 150 percent would be 382, beyond the range of alpha, so it is capped at 255.
        QTest::newRow("above 100") << 150 << 255;
    }

    void textColourTakesTheTransparencyAsAlpha()
    {
        QFETCH(int, transparency);
        QFETCH(int, alpha);
        bulletFontColor = QColor(QStringLiteral("#123456"));
        bulletTransparency = transparency;
        QCOMPARE(bulletTextColor().alpha(), alpha);
        // name() leaves out alpha, so this shows that red, green and blue are untouched.
        QCOMPARE(bulletTextColor().name(), QStringLiteral("#123456"));
    }
};

QTEST_GUILESS_MAIN(tst_BulletSettings)
#include "tst_bulletsettings.moc"
