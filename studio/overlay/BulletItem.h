#pragma once

#include <QHash>
#include <QLabel>
#include <QMap>
#include <QTextDocument>
#include <QUrl>

#include <functional>

class QMovie;
class QPropertyAnimation;

// The emoji table: code text (brackets included) to the resource path of its animated picture.
// Built once, before main runs.
QHash<QString, QString> buildEmojiTable();
// The picture path of an emoji code; empty for a code that is not in the table.
QString emojiPathForCode(const QString &code);

// What the overlay shows of a chat line: at most maxBulletCharacters characters and
// maxBulletEmoji emoji codes, cut before the first code or character beyond either bound (a code
// is never split, nor a character), with "…" where it was cut. Viewers are strangers: one line
// must not stall the window in its layout, nor fill the overlay.
constexpr int maxBulletCharacters = 100;
constexpr int maxBulletEmoji = 12;
QString shownBulletLine(const QString &line);

// One line of the overlay, painted from rich text. It waits hidden, slides in, stays five seconds
// and slides out; its emoji pictures advance one frame per 100 ms tick once it slid in. The text is
// laid out once (when the line gets a row), and again only when the overlay settings change; a
// tick repaints the line only when a picture moved to another frame.
class BulletItem : public QLabel
{
    Q_OBJECT

public:
    using ItemCallback = std::function<void(BulletItem *)>;

    // onFirstPaint runs at the first paint (the line's size is known then), onRemoved when the
    // line slid out on its own and is about to be deleted. The item keeps and shows
    // shownBulletLine(line).
    BulletItem(QWidget *parent, const QString &line, ItemCallback onFirstPaint,
               ItemCallback onRemoved);

    const QString &line() const { return lineText; }
    const QString &html() const { return htmlText; }
    const QMap<QUrl, QMovie *> &movies() const { return emojiMovies; }
    const QTextDocument &textDocument() const { return document; }
    bool isLeaving() const { return leaving; }
    // The text is drawn: the line began to slide in.
    bool isTextShown() const { return !textHidden; }

    // Lays the text out with the current overlay settings and fixes the line's size to it;
    // nothing when the settings are those of the last layout. The overlay calls it before it
    // gives the line a row.
    void layoutDocument();

    void slideIn();
    // Slides the line out; onFinished (when set) then runs instead of the line's removal. While a
    // slide-out runs, a new call does not restart it, but a finish function given to it still runs
    // at its end.
    void slideOut(std::function<void()> onFinished);

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private slots:
    void inAnimationFinished();
    void outAnimationFinished();
    void stayTimeout();

private:
    QString buildHtml();
    QPoint offScreenPos() const;

    QString lineText;
    QString htmlText;
    QTextDocument document;
    // The style sheet of the last layout.
    QString layoutStyle;
    QMap<QUrl, QMovie *> emojiMovies;
    bool firstPaintDone = false;
    bool textHidden = true;
    bool leaving = false;
    int frameTimerId = 0;
    QPropertyAnimation *inAnimation = nullptr;
    QPropertyAnimation *outAnimation = nullptr;
    ItemCallback onFirstPaint;
    ItemCallback onRemoved;
    std::function<void()> onFinished;
};
