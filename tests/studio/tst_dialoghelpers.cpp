/*
 * Tests the helpers behind a properties dialog with plain values, small settings objects and
 * widgets that are never shown. Qt Test runs each private slot as a test, and fontTable() once for
 * each row that fontTable_data() adds. The colour and font tests convert in both directions, so
 * that writer and reader must agree on one layout. The preview tests configure a widget, render it
 * off screen and then read back either its pixels or the font size it settled on. No state passes
 * from one slot to the next.
 */
#include "studio/sources/ColorFontHelpers.h"
#include "studio/sources/PropertiesDialog.h"
#include "studio/sources/TextPreviewWidget.h"

#include <QComboBox>
#include <QImage>
#include <QStandardItemModel>
#include <QTest>

#include <obs.h>

// The colour and font encodings, the picker's list items and the text preview: no engine needed.
class TestDialogHelpers : public QObject
{
    Q_OBJECT

    // A preview of the form's size with a 40-point base font.
    static void setUpPreview(TextPreviewWidget &preview, const QString &text)
    {
        preview.resize(507, 123);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(40);
        preview.setPreviewFont(font);
        preview.setPreviewText(text);
    }

private slots:
    void colorRoundTrip()
    {
        // The integer holds alpha, blue, green and red from the high byte down, while the name
        // puts alpha first and then red, green and blue. Opaque red is therefore 0xFF0000FF as a
        // number but #ffff0000 as a name.
        const QColor red(255, 0, 0, 255);
        QCOMPARE(colorToInt(red), 0xFF0000FFLL);
        QCOMPARE(colorArgbName(red), QStringLiteral("#ffff0000"));
        QCOMPARE(colorFromInt(0xFF0000FF), red);

        // Four different bytes expose a swapped channel, which red alone could hide: red 12, green
        // 34, blue 56 and alpha 78 must pack to 0x78563412.
        const QColor mixed(0x12, 0x34, 0x56, 0x78);
        QCOMPARE(colorToInt(mixed), 0x78563412LL);
        QCOMPARE(colorFromInt(colorToInt(mixed)), mixed);
    }

    void fontTable_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<bool>("strikeOut");
        QTest::addColumn<QString>("fontStyle");
        QTest::addColumn<int>("flags");
        // Flags add up: bold 1, italic 2, underline 4, strike-out 8. Weights are on Qt's 0 to 99
        // scale, where 58 already counts as bold and 57 in the next row does not.
        QTest::newRow("bold italic")
            << 58 << int(QFont::StyleItalic) << false << false << "Bold Italic" << 3;
        QTest::newRow("57 underlined")
            << 57 << int(QFont::StyleNormal) << true << false << "Normal" << 4;
        // Strike-out shows in the flags only: 1 + 8 = 9, while the style name stays "Bold".
        QTest::newRow("bold") << 75 << int(QFont::StyleNormal) << false << true << "Bold" << 9;
        QTest::newRow("italic") << 50 << int(QFont::StyleItalic) << false << false << "Italic" << 2;
        // The name and the flags can disagree: oblique sets both the bold and the italic bit, 1 +
        // 2 = 3, yet the name is "Normal".
        QTest::newRow("bold oblique")
            << 75 << int(QFont::StyleOblique) << false << false << "Normal" << 3;
    }

    void fontTable()
    {
        QFETCH(int, weight);
        QFETCH(int, style);
        QFETCH(bool, underline);
        QFETCH(bool, strikeOut);
        QFETCH(QString, fontStyle);
        QFETCH(int, flags);

        QFont font(QStringLiteral("DejaVu Sans"), 18);
        font.setWeight(weight);
        font.setStyle(QFont::Style(style));
        font.setUnderline(underline);
        font.setStrikeOut(strikeOut);

        obs_data_t *data = fontToData(font);
        QCOMPARE(QString(obs_data_get_string(data, "face")), QStringLiteral("DejaVu Sans"));
        // libobs returns an empty string for a key that was never set, so this holds whether
        // "style" is absent or empty.
        QCOMPARE(QString(obs_data_get_string(data, "style")), QString());
        QCOMPARE(QString(obs_data_get_string(data, "fontStyle")), fontStyle);
        QCOMPARE(obs_data_get_int(data, "size"), 18LL);
        QCOMPARE(obs_data_get_int(data, "flags"), (long long)flags);

        // And back: the flags decide bold, italic, underline and strike-out.
        QFont read;
        fontFromData(data, read);
        QCOMPARE(read.family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(read.pointSize(), 18);
        // Only the bold bit survives the trip, not the exact weight: 58 is written as bold and
        // comes back as QFont::Bold.
        QCOMPARE(read.weight() == QFont::Bold, bool(flags & 1));
        QCOMPARE(read.italic(), bool(flags & 2));
        QCOMPARE(read.underline(), underline);
        QCOMPARE(read.strikeOut(), strikeOut);
        obs_data_release(data);
    }

    void fontFromDataKeepsWhatIsMissing()
    {
        obs_data_t *data = obs_data_create();
        // With no face and a size of 0, the font passed in must keep its own family and its 21
        // points.
        obs_data_set_int(data, "size", 0);
        QFont font(QStringLiteral("DejaVu Serif"), 21);
        fontFromData(data, font);
        QCOMPARE(font.family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(font.pointSize(), 21);
        obs_data_release(data);
    }

    void fontDescriptions()
    {
        QCOMPARE(fontStyleDisplayName("Normal"), QStringLiteral("常规"));
        QCOMPARE(fontStyleDisplayName("Bold"), QStringLiteral("粗体"));
        QCOMPARE(fontStyleDisplayName("Italic"), QStringLiteral("斜体"));
        QCOMPARE(fontStyleDisplayName("Bold Italic"), QStringLiteral("粗体 斜体"));
        // The lookup is case-sensitive, and an unknown style gives an empty string.
        QCOMPARE(fontStyleDisplayName("bold"), QString());

        // An empty style reads as "Normal", a size of 0 as 32.
        obs_data_t *data = obs_data_create();
        obs_data_set_string(data, "face", "Sans");
        obs_data_set_string(data, "fontStyle", "");
        obs_data_set_int(data, "size", 0);
        QCOMPARE(fontDescription(data), QStringLiteral("名称:Sans;  样式:常规;  大小:32"));
        obs_data_set_string(data, "fontStyle", "Bold Italic");
        obs_data_set_int(data, "size", 12);
        QCOMPARE(fontDescription(data), QStringLiteral("名称:Sans;  样式:粗体 斜体;  大小:12"));
        // Placeholders in a family name stay as they are.
        obs_data_set_string(data, "face", "%3 Sans %1%2");
        // In a chain of arg() calls, each call also searches text inserted earlier, so a face put
        // in first would lose its %1 to the next value.
        QCOMPARE(fontDescription(data),
                 QStringLiteral("名称:%3 Sans %1%2;  样式:粗体 斜体;  大小:12"));
        obs_data_release(data);
    }

    // Picker items: empty names are skipped, a name is listed once however often the list is
    // bound, disabled items show but cannot be chosen, values keep their format.
    void listItems()
    {
        obs_properties_t *props = obs_properties_create();
        obs_property_t *strings = obs_properties_add_list(
            props, "device_id", "Device", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
        obs_property_list_add_string(strings, "Camera A", "/dev/video0");
        obs_property_list_add_string(strings, "", "/dev/video1");
        obs_property_list_add_string(strings, "Camera C", "/dev/video2");
        // Index 2 counts the property's own items. In the combo box the same item is at row 1,
        // because the nameless one before it is skipped.
        obs_property_list_item_disable(strings, 2, true);

        QComboBox combo;
        // Two passes over three items make six calls, of which only two may add a row.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < obs_property_list_item_count(strings); ++i)
                PropertiesDialog::addListItem(&combo, strings, OBS_COMBO_FORMAT_STRING, i);
        }
        QCOMPARE(combo.count(), 2);
        QCOMPARE(combo.itemText(0), QStringLiteral("Camera A"));
        QCOMPARE(combo.itemData(0).toByteArray(), QByteArray("/dev/video0"));
        auto *model = qobject_cast<QStandardItemModel *>(combo.model());
        QVERIFY(model->item(0)->isEnabled());
        QCOMPARE(model->item(1)->flags(), Qt::NoItemFlags);

        obs_property_t *ints = obs_properties_add_list(props, "screen", "Screen",
                                                       OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
        obs_property_list_add_int(ints, "Screen 1", 1);
        QComboBox intCombo;
        PropertiesDialog::addListItem(&intCombo, ints, OBS_COMBO_FORMAT_INT, 0);
        QCOMPARE(intCombo.itemData(0).toLongLong(), 1LL);
        // The set owns both lists, so it is destroyed after their last use.
        obs_properties_destroy(props);
    }

    void previewPaintsNothingWithoutText()
    {
        TextPreviewWidget preview;
        setUpPreview(preview, QString());
        // Colours, outline and shadow are all switched on, so that any stray drawing would leave a
        // mark.
        preview.setColor1("#ffff0000");
        preview.setColor2("#ff0000ff");
        preview.setOutline(true);
        preview.setDropShadow(true);
        QImage image(preview.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // image and make every pixel non-zero.
        preview.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixel(x, y), 0u);
        }
    }

    // A text twice as wide as the preview at 40 pt is drawn at 20 pt.
    void previewShrinksWideText()
    {
        TextPreviewWidget preview;
        setUpPreview(preview, QString());
        const QFontMetrics metrics(preview.BaseFont());
        QString text = QStringLiteral("Castrel");
        // An even width halves exactly: 402 becomes 201, and 40 * 201 / 402 is 20. With 401 the
        // half would be cut to 200, giving 19.95 points, which could round down to 19.
        while (metrics.horizontalAdvance(text) % 2 != 0 || metrics.horizontalAdvance(text) < 400)
            text += QLatin1Char('i');
        preview.resize(metrics.horizontalAdvance(text) / 2, 123);
        preview.setPreviewText(text);
        // Grabbing forces a paint of the hidden widget, so DrawFont() is read after the text has
        // been laid out for the new width.
        preview.grab();
        QCOMPARE(preview.DrawFont().pointSize(), 20);

        // Fitting text keeps the base size.
        preview.resize(metrics.horizontalAdvance(text) + 10, 123);
        // Going from 20 back to 40 points shows that the size is worked out from the base font,
        // not from the last one drawn.
        preview.grab();
        QCOMPARE(preview.DrawFont().pointSize(), 40);
    }

    // However long the text, the font never shrinks to 0 points.
    void previewNeverAsksForSizeZero()
    {
        TextPreviewWidget preview;
        // Proportional scaling gives 40 * 507 / (2000 * w) points for a letter w pixels wide,
        // which is below 1 once w passes about 10. QFont rejects a point size of 0.
        setUpPreview(preview, QString(2000, QLatin1Char('W')));
        preview.grab();
        QCOMPARE(preview.DrawFont().pointSize(), 1);
    }

    // The top of the glyphs shows the first colour, the part below the baseline the second.
    void previewGradient()
    {
        TextPreviewWidget preview;
        preview.resize(507, 123);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(60);
        preview.setPreviewFont(font);
        preview.setColor1("#ffff0000");
        preview.setColor2("#ff0000ff");
        // The full block reaches from above the cap height to below the baseline.
        preview.setPreviewText(QString(QChar(0x2588)));
        const QImage image = preview.grab().toImage();

        const QFontMetrics metrics(font);
        const int x = preview.width() / 2;
        // Assumes the line is centred vertically. For example, a line height of 93 with an ascent
        // of 74 puts the baseline at (123 - 93) / 2 + 74 = 89, so the samples are taken at rows 41
        // and 92.
        const int baseline = (preview.height() - metrics.height()) / 2 + metrics.ascent();
        const QColor top = image.pixelColor(x, baseline / 2 - 3);
        const QColor bottom = image.pixelColor(x, baseline + 3);
        // The match is exact, so both samples must lie outside the blended part of the gradient.
        QCOMPARE(top, QColor(255, 0, 0));
        QCOMPARE(bottom, QColor(0, 0, 255));

        // Without both colours the fill is black.
        preview.setColor2(QString());
        // The first colour is still set, so one colour alone must not tint the text. The pixel is
        // the one that was blue before.
        QCOMPARE(preview.grab().toImage().pixelColor(x, baseline + 3), QColor(Qt::black));
    }
};

// Creates the QApplication that the widgets and fonts need before any slot runs.
QTEST_MAIN(TestDialogHelpers)
#include "tst_dialoghelpers.moc"
