/*
 * Draws and runs the start-up splash: a film strip of a jumping puppet with the title below it.
 * ShowOver() shows the window in front of the main one, and the show event centres it and starts
 * the timer. When the timer fires, the splash closes and calls the function given to
 * SetShowVideoWindow(), which therefore has to be set before then. The picture is painted from
 * code at fixed pixel positions, so the sizes below depend on each other.
 */
#include "shell/Splash.h"

#include "platform/vcl/Timer.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace shell {

namespace {

const QColor BevelHighlight(255, 255, 255);
const QColor BevelShadow(128, 128, 128);
const QColor FilmBlack(24, 22, 20);
const QColor FrameLight(250, 222, 160);
const QColor PuppetDark(52, 36, 30);

// Frames start at 8, 80, 152 and 224, and the last ends at 288, inside the strip's width of 295. A
// wider frame or a fifth one would run over the edge.
constexpr int FrameCount = 4;
constexpr int FrameWidth = 64;
constexpr int FrameGap = 8;
constexpr QRect StripRect{0, 14, 295, 112};
// Frames reach from 30 to 110. The sprocket holes lie at 19 to 25 and 115 to 121, so the rows stay
// clear of the frames.
constexpr int FrameTop = 30;
constexpr int FrameHeight = 80;

// A bevel of one pixel drawn raised: lit from the top left.
void drawRaisedBevel(QPainter& painter, const QRect& rect) {
    painter.setPen(BevelHighlight);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    // Drawn after the light lines, so the two corners where light and shadow meet end up in
    // shadow.
    painter.setPen(BevelShadow);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

void drawBackground(QPainter& painter, const QRect& area) {
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0.0, QColor(34, 36, 70));
    sky.setColorAt(1.0, QColor(6, 6, 16));
    painter.fillRect(area, sky);
}

void drawSprocketRow(QPainter& painter, int top) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(226, 220, 204));
    // QRect::right() is left + width - 1, here 294. The holes start at 4, 20 and so on up to 276;
    // the next, at 292, would stick out and is not drawn.
    for (int x = 4; x + 8 <= StripRect.right(); x += 16) {
        painter.drawRoundedRect(QRectF(x, top, 8, 6), 1.5, 1.5);
    }
}

// One pose of a jump: spread runs from 0, arms down and feet together, to 1, arms up and legs
// apart, so that the frames of the strip read as one movement.
void drawPuppet(QPainter& painter, const QRectF& frame, double spread) {
    const double cx = frame.center().x();
    const QPointF neck(cx, frame.top() + 27);
    const QPointF shoulders(cx, neck.y() + 4);
    const QPointF hips(cx, frame.top() + 52);
    const double groundY = frame.bottom() - 6;
    // From spread 0 to 1 each foot moves from 3 to 13 pixels off the centre line and each hand
    // from 7 to 16, while the hands rise from 18 below the shoulders to 16 above them.
    const double footX = 3 + 10 * spread;
    const double handX = 7 + 9 * spread;
    const double handY = shoulders.y() + 18 - 34 * spread;

    QPainterPath body;
    body.moveTo(neck);
    body.lineTo(hips);
    for (const double side : {-1.0, 1.0}) {
        // Each moveTo starts a separate line, so no stroke joins a foot to the shoulders or a hand
        // to the hips.
        body.moveTo(hips);
        body.lineTo(cx + side * footX, groundY);
        body.moveTo(shoulders);
        body.lineTo(cx + side * handX, handY);
    }

    painter.setPen(QPen(PuppetDark, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the painter would also fill the areas the open lines enclose.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(body);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PuppetDark);
    painter.drawEllipse(QPointF(cx, frame.top() + 18), 8, 8);
}

void drawFilmStrip(QPainter& painter) {
    painter.fillRect(StripRect, FilmBlack);
    drawSprocketRow(painter, StripRect.top() + 5);
    drawSprocketRow(painter, StripRect.bottom() - 10);
    for (int i = 0; i < FrameCount; ++i) {
        const QRectF frame(FrameGap + i * (FrameWidth + FrameGap), FrameTop, FrameWidth,
                           FrameHeight);
        QLinearGradient light(frame.topLeft(), frame.bottomLeft());
        light.setColorAt(0.0, FrameLight);
        light.setColorAt(1.0, FrameLight.darker(125));
        painter.fillRect(frame, light);
        // The cast comes before the division, giving 0, 1/3, 2/3 and 1; whole-number division
        // would give 0 for all but the last. FrameCount must be at least 2, or the divisor is
        // zero.
        drawPuppet(painter, frame, double(i) / (FrameCount - 1));
    }
}

void drawTitle(QPainter& painter, const QRect& area) {
    QFont title = painter.font();
    title.setPixelSize(32);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(FrameLight);
    painter.drawText(QRect(0, 128, area.width(), 40), Qt::AlignCenter, QStringLiteral("Kadrino"));
    QFont subtitle = painter.font();
    subtitle.setPixelSize(11);
    // The painter's font is the title's by now, so bold has to be switched off again.
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.setPen(QColor(170, 170, 190));
    painter.drawText(QRect(0, 168, area.width(), 18), Qt::AlignCenter,
                     QStringLiteral("stop-motion capture"));
}

} // namespace

QPixmap DrawSplashPicture() {
    const QRect area(QPoint(0, 0), TSplashForm::PictureRect.size());
    QPixmap picture(area.size());
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A new pixmap has undefined contents, so the background goes first and covers all of it.
    drawBackground(painter, area);
    drawFilmStrip(painter);
    drawTitle(painter, area);
    return picture;
}

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), Timer1(new vcl::Timer(this)) {
    // Only closing the main window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setFixedSize(ClientWidth, ClientHeight);
    centreOnScreen();

    // The timer is only prepared here; FormShow() starts it, so the time counts from when the
    // splash appears.
    Timer1->SetInterval(SplashMilliseconds);
    Timer1->SetEnabled(false);
    connect(Timer1, &vcl::Timer::OnTimer, this, &TSplashForm::Timer1Timer);
}

void TSplashForm::SetShowVideoWindow(std::function<void()> showVideoWindow) {
    showVideoWindow_ = std::move(showVideoWindow);
}

void TSplashForm::ShowOver(QWidget& zozuRazuva) {
    show();
    zozuRazuva.lower();
    raise();
}

void TSplashForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TSplashForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(PictureRect.topLeft(), DrawSplashPicture());
    // The bevels are drawn last, so that the innermost frames the picture's edge too.
    for (int inset = 0; inset < 3; ++inset) {
        drawRaisedBevel(painter, rect().adjusted(inset, inset, -inset, -inset));
    }
    FormPaint();
}

void TSplashForm::FormShow() {
    // Centred again at each show, as the screen may have changed since the constructor ran.
    centreOnScreen();
    Timer1->SetEnabled(true);
}

void TSplashForm::FormPaint() { raise(); }

void TSplashForm::Timer1Timer() {
    // Stopped first, so that one showing of the splash leads to one call of the function below.
    Timer1->SetEnabled(false);
    hide();
    close();
    if (showVideoWindow_) {
        showVideoWindow_();
    }
}

void TSplashForm::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen there is nothing to centre on, and the window stays where it is.
    if (screen == nullptr) {
        return;
    }
    QRect placed(QPoint(0, 0), size());
    // Uses the screen's own rectangle, whose origin need not be 0, 0, and includes any part a
    // taskbar covers.
    placed.moveCenter(screen->geometry().center());
    move(placed.topLeft());
}

} // namespace shell
