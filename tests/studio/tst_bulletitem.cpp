#include "studio/overlay/BulletItem.h"
#include "studio/overlay/BulletSettings.h"
#include "support/ScreenGrab.h"

#include <QMovie>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>

#include <QtTest>
#include <memory>

// Lines of the overlay: their rich text, emoji pictures from the resource bundle, and slides.
namespace {

// Finds the most frequent fully opaque colour. Translucent edge pixels are skipped because
// painting blends them with whatever lies behind.
QColor mainColour(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255)
                ++counts[c.rgb()];
        }
    }
    // The keys from rgb() carry full alpha, so 0 is never among them and counts as zero hits; the
    // first entry therefore replaces it. An image without opaque pixels yields black.
    QRgb main = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(main))
            main = it.key();
    }
    return QColor(main);
}

// Looks for one nearly opaque pixel close to the colour. Each channel may be off by up to 23, so
// red 200 matches 177 to 223; this leaves room for the picture being scaled into the line.
bool containsColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 240 && qAbs(c.red() - colour.red()) < 24 &&
                qAbs(c.green() - colour.green()) < 24 && qAbs(c.blue() - colour.blue()) < 24)
                return true;
        }
    }
    return false;
}

// Counts the paint events of the widget it is installed on, in an int that the test owns and that
// must outlive the filter.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(int *paints)
        : paints(paints)
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++*paints;
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }

private:
    int *paints;
};

// The smallest rectangle holding every pixel that differs from the ground.
QRect differingFrom(const QImage &image, const QColor &ground)
{
    // Starts as a null rectangle, which a union ignores, so the first differing pixel sets the
    // bounds. If nothing differs, the result stays empty.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The channel that is furthest off decides: over a ground with red 25, a red of 37
            // still counts as ground and 38 does not.
            if (qMax(qMax(qAbs(c.red() - ground.red()), qAbs(c.green() - ground.green())),
                     qAbs(c.blue() - ground.blue())) > 12)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

} // namespace

class tst_BulletItem : public QObject
{
    Q_OBJECT

private slots:
    void init() { loadBulletSettings(nullptr); }

    void emojiTable()
    {
        const QHash<QString, QString> table = buildEmojiTable();
        QCOMPARE(table.size(), 50);
        QCOMPARE(emojiPathForCode(QStringLiteral("[赞]")),
                 QStringLiteral(":/CastrelForKuvo/Resources/images/emojis/[赞].gif"));
        QCOMPARE(emojiPathForCode(QStringLiteral("[打脸]")),
                 QStringLiteral(":/CastrelForKuvo/Resources/images/emojis/[打脸].gif"));
        // Lookup needs the exact code, brackets included; anything else gives an empty path.
        QVERIFY(emojiPathForCode(QStringLiteral("[赞赞]")).isEmpty());
        QVERIFY(emojiPathForCode(QStringLiteral("赞")).isEmpty());
    }

    void buildHtml_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("html"); // IMG stands for the picture tag of the one address
        QTest::addColumn<int>("movies");

        QTest::newRow("plain") << "主播好"
                               << "<p>主播好</p>" << 0;
        // Typed markup must come out as visible text; otherwise a viewer's message could add its
        // own picture tag with a path.
        QTest::newRow("markup is text")
            << "<b>x</b> & \"q\" 'a' <img src=\"/etc/passwd\">"
            << "<p>&lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot; &#39;a&#39; "
               "&lt;img src=&quot;/etc/passwd&quot;&gt;</p>"
            << 0;
        // Both tags share one movie, as movies are kept per code and not per occurrence.
        QTest::newRow("known code twice, unknown code kept") << "[赞][赞]abc[xyz]"
                                                             << "<p>IMGIMGabc[xyz]</p>" << 1;
        // A greedy pattern would take everything from the first to the last bracket as one unknown
        // code and lose the picture.
        QTest::newRow("non-greedy match") << "[xyz]mid[赞]end"
                                          << "<p>[xyz]midIMGend</p>" << 1;
        QTest::newRow("code apart later") << "a[赞]b [赞]"
                                          << "<p>aIMGb IMG</p>" << 1;
        QTest::newRow("escaped before matching") << "[<赞>]"
                                                 << "<p>[&lt;赞&gt;]</p>" << 0;
        QTest::newRow("unclosed") << "[赞"
                                  << "<p>[赞</p>" << 0;
    }

    void buildHtml()
    {
        QFETCH(QString, line);
        QFETCH(QString, html);
        QFETCH(int, movies);

        // This line never slides, so it does not delete itself and can live on the stack.
        BulletItem item(nullptr, line, {}, {});
        QCOMPARE(item.line(), line);
        QCOMPARE(item.movies().size(), movies);

        QString actual = item.html();
        if (movies == 1) {
            // Every picture tag of the code names the one movie's address, a fresh UUID.
            static const QRegularExpression tag(
                QStringLiteral("<img src=\"([^\"]*)\" width='30'>"));
            const QString address = tag.match(actual).captured(1);
            QVERIFY(!QUuid::fromString(address).isNull());
            QCOMPARE(QUrl(address), item.movies().firstKey());
            QVERIFY(item.movies().first()->isValid());
            // Replaces each tag that has the first tag's address. A tag with another address would
            // stay in the text and fail the comparison below, which proves that repeated codes
            // share one address.
            actual.replace(QStringLiteral("<img src=\"%1\" width='30'>").arg(address),
                           QStringLiteral("IMG"));
        }
        QCOMPARE(actual, html);
    }

    void boundsWhatOneLineCosts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("pictures");

        const QString zan = QStringLiteral("[赞]");
        const QString a = QStringLiteral("a");
        QTest::newRow("short") << "观众：主播好"
                               << "观众：主播好" << 0;
        QTest::newRow("at the bound") << QString(100, u'好') << QString(100, u'好') << 0;
        QTest::newRow("one beyond") << QString(101, u'好') << QString(100, u'好') + "…" << 0;
        QTest::newRow("5,000 codes") << zan.repeated(5000) << zan.repeated(12) + "…" << 12;
        QTest::newRow("900 KB of [") << QString(900000, u'[') << QString(100, u'[') + "…" << 0;
        QTest::newRow("code ending at the bound")
            << a.repeated(97) + zan << a.repeated(97) + zan << 1;
        QTest::newRow("code across the bound") << a.repeated(98) + zan << a.repeated(98) + "…" << 0;
        QTest::newRow("character pair across the bound")
            << a.repeated(99) + QStringLiteral("😀") << a.repeated(99) + "…" << 0;
        QTest::newRow("thirteenth code, order kept")
            << "[哭]" + zan.repeated(10) + "中" + zan + "末" + zan + "尾"
            << "[哭]" + zan.repeated(10) + "中" + zan + "末…" << 12;
        QTest::newRow("unknown codes are text")
            << QStringLiteral("[xyz]").repeated(20) << QStringLiteral("[xyz]").repeated(20) << 0;
    }

    // A viewer's line is cut to a bounded length and number of pictures before anything is laid
    // out: a line of thousands of emoji codes took seconds to minutes in the text layout.
    void boundsWhatOneLineCosts()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QFETCH(int, pictures);

        BulletItem item(nullptr, line, {}, {});
        QCOMPARE(item.line(), shown);
        QCOMPARE(item.html().count(QStringLiteral("<img ")), pictures);
        item.layoutDocument();
        // A picture is one character of the laid-out text.
        QVERIFY(item.textDocument().characterCount() <= maxBulletCharacters + 2);
    }

    void emojiPictureIsPaintedOnceSlidIn()
    {
        // On the heap: a line deletes itself once it has stayed and slid out.
        QPointer<BulletItem> item = new BulletItem(nullptr, QStringLiteral("[赞]"), {}, {});
        QCOMPARE(item->movies().size(), 1);
        QMovie *movie = item->movies().first();
        item->slideIn();
        // The frame tick puts the picture into the line: its main colour shows up in the painting.
        QTRY_VERIFY(movie->currentFrameNumber() >= 0);
        const QColor picture = mainColour(movie->currentImage());
        // The grab is repeated until a frame has reached the line. The null check comes first
        // because the line could delete itself during the wait.
        QTRY_VERIFY(item && containsColour(item->grab().toImage(), picture));
        delete item;
    }

    // A shown line keeps its layout: the emoji's frame ticks repaint it from the laid-out text,
    // and only changed settings lay it out again, at its next paint.
    void laysOutOnlyWhenItsLookChanges()
    {
        QPointer<BulletItem> item = new BulletItem(nullptr, QStringLiteral("[赞]主播好"), {}, {});
        QMovie *movie = item->movies().first();
        // With a single frame there would be no ticks, and so none of the repaints counted below.
        QVERIFY(movie->frameCount() > 1);
        int paints = 0;
        auto counter = std::make_unique<PaintCounter>(&paints);
        item->installEventFilter(counter.get());
        // The document's change signal stands for a layout: the test expects none while frames
        // tick and at least one after a settings change.
        QSignalSpy layouts(&item->textDocument(), &QTextDocument::contentsChanged);

        item->slideIn();
        // Laid out with the picture: 30 pixels wide, in its aspect.
        const QImage picture = movie->currentImage();
        QVERIFY(!picture.isNull());
        // A picture of 60x40, for example, is drawn 30 wide and 20 high, so the line must be at
        // least 20 high.
        QVERIFY(item->height() >= 30 * picture.height() / picture.width());
        const int height = item->height();
        // Drops what the first layout caused, so that only the frame ticks count from here.
        layouts.clear();
        paints = 0;
        QTRY_VERIFY(paints >= 5);
        QCOMPARE(layouts.count(), 0);
        QCOMPARE(item->height(), height);

        // Setting the variable does not tell the line anything; update() asks for the paint in
        // which it notices the new size.
        bulletFontSize = 60;
        item->update();
        QTRY_VERIFY(layouts.count() > 0);
        QVERIFY(item->height() > height);
        delete item;
    }

    void emojiFloatsOverTheGround_data()
    {
        QTest::addColumn<QColor>("ground");
        QTest::newRow("dark") << QColor(25, 25, 35);
        QTest::newRow("light") << QColor(235, 235, 235);
    }

    // An emoji picture shows the ground around its round face, as over the desktop: no square
    // (white or any other colour) behind it. Screen grab of a line over a plain ground.
    void emojiFloatsOverTheGround()
    {
        QFETCH(QColor, ground);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        QPalette palette;
        palette.setColor(QPalette::Window, ground);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.resize(240, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QPointer<BulletItem> item = new BulletItem(nullptr, QStringLiteral("[赞]"), {}, {});
        // As the overlay's list holds its rows: a child over what lies behind.
        item->setParent(&window);
        item->move(0, 20);
        item->slideIn();
        // Waits for the end of the slide, as the window would cut off a picture still partly
        // outside its left edge.
        QTRY_COMPARE(item->x(), 0);
        QRect face;
        // Grabs again and again until a face at least 20 pixels wide is visible, and keeps its
        // bounds for the checks below.
        QTRY_VERIFY((face = differingFrom(ScreenGrab::widget(&window), ground)).width() >= 20);
        const QImage grab = ScreenGrab::widget(&window);
        ScreenGrab::keep(QStringLiteral("overlay-emoji-%1").arg(QTest::currentDataTag()), grab);
        // The picture is 30 wide, so 32 leaves two pixels for soft edges.
        QVERIFY2(face.width() <= 32 && face.height() <= 32,
                 qPrintable(QStringLiteral("%1x%2").arg(face.width()).arg(face.height())));
        // The corners of the box around a round face lie outside the face. They must show the
        // ground; a filled square behind the picture would colour them.
        for (const QPoint &corner :
             {face.topLeft(), face.topRight(), face.bottomLeft(), face.bottomRight()})
            QVERIFY2(differingFrom(grab.copy(QRect(corner, QSize(1, 1))), ground).isEmpty(),
                     qPrintable(QStringLiteral("(%1, %2) is %3, the ground %4")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .arg(grab.pixelColor(corner).name(), ground.name())));
        delete item;
    }

    void slidesFromAndToItsSide_data()
    {
        QTest::addColumn<bool>("onRight");
        QTest::newRow("left") << false;
        QTest::newRow("right") << true;
    }

    void slidesFromAndToItsSide()
    {
        QFETCH(bool, onRight);
        bulletOnRight = onRight;
        // Neither end position: the line starts and ends at -200 on the left, or at its own width
        // on the right.
        int removedAtX = 1;
        int removals = 0;
        QPointer<BulletItem> item =
            new BulletItem(nullptr, QStringLiteral("line"), {}, [&](BulletItem *line) {
                removedAtX = line->x();
                ++removals;
            });
        item->slideIn();
        const int side = onRight ? item->width() : -200;
        QCOMPARE(item->x(), side);
        QTRY_COMPARE(item->x(), 0);

        // With an empty callback the line takes its normal end: the removal callback from the
        // constructor runs while the line still exists, and then the line deletes itself.
        item->slideOut({});
        // Leaving is flagged at once, before the line has moved.
        QCOMPARE(item->x(), 0);
        QVERIFY(item->isLeaving());
        QTRY_COMPARE(removals, 1);
        QCOMPARE(removedAtX, side);
        QTRY_VERIFY(item.isNull());
    }

    // A line that already slides out on its own still ends a caller's wait for its slide-out.
    void secondSlideOutStillGetsItsEnd()
    {
        int removals = 0;
        int finishes = 0;
        BulletItem *item =
            new BulletItem(nullptr, QStringLiteral("line"), {}, [&](BulletItem *) { ++removals; });
        item->slideOut({});
        // The second call does not start over but hands its callback to the slide under way. That
        // callback then replaces the normal end: no removal is reported, the line is no longer
        // leaving, and it stays alive for the caller to delete.
        item->slideOut([&] { ++finishes; });
        QTRY_COMPARE(finishes, 1);
        QVERIFY(!item->isLeaving());
        QCOMPARE(removals, 0);
        delete item;
    }
};

QTEST_MAIN(tst_BulletItem)
#include "tst_bulletitem.moc"
