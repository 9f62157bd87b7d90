#include "studio/overlay/BulletItem.h"

#include "studio/overlay/BulletSettings.h"

#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

namespace {

const int textWidth = 200;
const int slideTime = 300;
const int stayTime = 5000;
const int frameInterval = 100;

const QHash<QString, QString> emojiPaths = buildEmojiTable();

// A transparent image of the picture's size, read from its header; one per picture, shared.
QImage placeholderFor(const QString &path)
{
    static QHash<QString, QImage> placeholders;
    auto it = placeholders.find(path);
    if (it == placeholders.end()) {
        QImage blank(QImageReader(path).size(), QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        it = placeholders.insert(path, blank);
    }
    return it.value();
}

} // namespace

QHash<QString, QString> buildEmojiTable()
{
    static const char *const codes[] = {
        "[点我]", "[鼓掌]", "[黑线]", "[欢呼]", "[哭]",   "[雷劈]", "[呐喊]", "[亲]",   "[闪光]",
        "[送花]", "[偷笑]", "[晚安]", "[笑哭]", "[赞]",   "[中箭]", "[爱心]", "[颤抖]", "[吃药]",
        "[饿]",   "[害羞]", "[流汗]", "[怒]",   "[跳舞]", "[问号]", "[拥抱]", "[白眼]", "[棒棒]",
        "[大腿]", "[得瑟]", "[嗯嗯]", "[发怒]", "[尴尬]", "[鬼脸]", "[跪拜]", "[好累]", "[呵呵]",
        "[哼哼]", "[花痴]", "[坏笑]", "[惊讶]", "[可怜]", "[酷酷]", "[溜溜]", "[懵圈]", "[撒娇]",
        "[我晕]", "[嘘嘘]", "[荧光]", "[招呼]", "[打脸]"};
    QHash<QString, QString> table;
    for (const char *code : codes) {
        const QString text = QString::fromUtf8(code);
        table.insert(text,
                     QStringLiteral(":/CastrelForKuvo/Resources/images/emojis/%1.gif").arg(text));
    }
    return table;
}

QString emojiPathForCode(const QString &code)
{
    return emojiPaths.value(code);
}

QString shownBulletLine(const QString &line)
{
    // "[" and "]" around at most this many characters: the longest code of the table.
    static const int longestCode = [] {
        int longest = 0;
        for (auto it = emojiPaths.cbegin(); it != emojiPaths.cend(); ++it)
            longest = qMax(longest, it.key().size());
        return longest;
    }();
    // One pass over the line's beginning only, whatever its length.
    const int end = qMin(line.size(), maxBulletCharacters);
    int emoji = 0;
    int at = 0;
    while (at < end) {
        if (line.at(at) == QLatin1Char('[')) {
            const int close = line.midRef(at + 1, longestCode - 1).indexOf(QLatin1Char(']'));
            const int length = close + 2;
            if (close >= 0 && emojiPaths.contains(line.mid(at, length))) {
                if (at + length > end || emoji == maxBulletEmoji)
                    break;
                ++emoji;
                at += length;
                continue;
            }
        }
        if (line.at(at).isHighSurrogate() && at + 1 == end)
            break;
        ++at;
    }
    return at == line.size() ? line : line.left(at) + QStringLiteral("…");
}

BulletItem::BulletItem(QWidget *parent, const QString &line, ItemCallback onFirstPaint,
                       ItemCallback onRemoved)
    : QLabel(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , lineText(shownBulletLine(line))
    , onFirstPaint(std::move(onFirstPaint))
    , onRemoved(std::move(onRemoved))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    htmlText = buildHtml();
    // Laid out when it gets a row (or slides in): a waiting line may go unshown.
    hide();
}

QString BulletItem::buildHtml()
{
    // Escaped first: nothing in a chat line may act as markup or name a file.
    QString text = lineText.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));

    static const QRegularExpression codePattern(QStringLiteral("(\\[.*\\])"),
                                                QRegularExpression::InvertedGreedinessOption);
    int from = 0;
    QRegularExpressionMatch match;
    while ((match = codePattern.match(text, from)).hasMatch()) {
        const QString code = match.captured(1);
        const QString path = emojiPathForCode(code);
        if (!path.isEmpty() && QFile::exists(path)) {
            const QString address = QUuid::createUuid().toString();
            text.replace(code, QStringLiteral("<img src=\"%1\" width='30'>").arg(address));
            emojiMovies.insert(QUrl(address), new QMovie(path, QByteArray(), this));
            // Until the line slides in, a blank of the picture's size stands in for its frames:
            // the layout gets the picture's height, and the document never looks for a file of
            // the address's name.
            document.addResource(QTextDocument::ImageResource, QUrl(address), placeholderFor(path));
        }
        from = match.capturedStart(0) + match.capturedLength(0);
    }
    return QStringLiteral("<p>") + text + QStringLiteral("</p>");
}

void BulletItem::layoutDocument()
{
    const QString style =
        QStringLiteral("p { color: %1; font-family: %2; font-size:%3px; font-weight:bold; }")
            .arg(bulletTextColor().name(), QStringLiteral("Microsoft YaHei"))
            .arg(bulletFontSize);
    if (style == layoutStyle)
        return;
    layoutStyle = style;
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    document.setDefaultTextOption(option);
    document.setDefaultStyleSheet(style);
    document.setHtml(htmlText);
    document.setTextWidth(textWidth);
    const QSizeF size = document.size();
    setFixedHeight(int(size.height()));
    setFixedWidth(int(size.width()));
}

void BulletItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(bulletTransparency / 100.0);
    // Changed settings reach lines already shown at their next paint.
    layoutDocument();
    if (!firstPaintDone) {
        firstPaintDone = true;
        if (onFirstPaint)
            onFirstPaint(this);
    }
    if (!textHidden)
        document.drawContents(&painter);
    painter.restore();
}

void BulletItem::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != frameTimerId) {
        QLabel::timerEvent(event);
        return;
    }
    // Every picture advances one frame per tick, whatever its own frame timing. The layout keeps:
    // a picture's frames share its size, and the new frame is drawn from the resource.
    bool moved = false;
    for (auto it = emojiMovies.cbegin(); it != emojiMovies.cend(); ++it) {
        QMovie *movie = it.value();
        const int before = movie->currentFrameNumber();
        if (!movie->jumpToNextFrame())
            movie->jumpToFrame(0);
        if (movie->currentFrameNumber() == before)
            continue;
        document.addResource(QTextDocument::ImageResource, it.key(), movie->currentImage());
        moved = true;
    }
    if (moved)
        update();
}

QPoint BulletItem::offScreenPos() const
{
    return QPoint(bulletOnRight ? width() : -textWidth, y());
}

void BulletItem::slideIn()
{
    // A line that must already leave (its row was needed) does not come in any more.
    if (leaving)
        return;
    layoutDocument();
    textHidden = false;
    inAnimation = new QPropertyAnimation(this, "pos", this);
    inAnimation->setDuration(slideTime);
    inAnimation->setEasingCurve(QEasingCurve::OutBack);
    inAnimation->setStartValue(offScreenPos());
    inAnimation->setEndValue(QPoint(0, y()));
    connect(inAnimation, &QPropertyAnimation::finished, this, &BulletItem::inAnimationFinished);
    inAnimation->start();
    // Only emoji pictures need the frame tick. Their first frames are decoded now, not while the
    // line waits, and drawn from the start.
    if (!emojiMovies.isEmpty() && frameTimerId == 0) {
        for (auto it = emojiMovies.cbegin(); it != emojiMovies.cend(); ++it) {
            it.value()->jumpToFrame(0);
            document.addResource(QTextDocument::ImageResource, it.key(),
                                 it.value()->currentImage());
        }
        frameTimerId = startTimer(frameInterval);
    }
    show();
    repaint();
}

void BulletItem::inAnimationFinished()
{
    // A coarse timer let the line stay a quarter of a second longer, on a busy machine most of a
    // second: the host reads the stay, so it is timed to the millisecond.
    QTimer::singleShot(stayTime, Qt::PreciseTimer, this, &BulletItem::stayTimeout);
}

void BulletItem::stayTimeout()
{
    slideOut({});
}

void BulletItem::slideOut(std::function<void()> finish)
{
    if (leaving) {
        // The running slide-out ends the caller's wait too.
        if (finish)
            onFinished = std::move(finish);
        return;
    }
    onFinished = std::move(finish);
    if (inAnimation)
        inAnimation->stop();
    outAnimation = new QPropertyAnimation(this, "pos", this);
    outAnimation->setDuration(slideTime);
    outAnimation->setEasingCurve(QEasingCurve::InBack);
    outAnimation->setStartValue(QPoint(0, y()));
    outAnimation->setEndValue(offScreenPos());
    connect(outAnimation, &QPropertyAnimation::finished, this, &BulletItem::outAnimationFinished);
    outAnimation->start();
    leaving = true;
}

void BulletItem::outAnimationFinished()
{
    leaving = false;
    if (onFinished) {
        onFinished();
        return;
    }
    deleteLater();
    if (onRemoved)
        onRemoved(this);
}
