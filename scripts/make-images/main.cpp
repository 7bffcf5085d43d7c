// make-images: draws the Velbrook launcher image bundle (src/app/images/*.png).
//
// Not part of the main build. Build and run ad hoc from the repository root:
//   g++ -std=c++17 -fPIC scripts/make-images/main.cpp $(pkg-config --cflags --libs Qt5Gui) -o
//   /tmp/make-images QT_QPA_PLATFORM=offscreen /tmp/make-images src/app/images
//
// Every image is drawn here with QPainter; nothing is loaded from disk.
// Palette: deep teal #0E5E6F, warm amber #F2A33A, off-white #F6F4EE, charcoal #2B2D30.

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// The two extra shades, a lighter teal and a darker amber, set apart parts of the same hue that
// touch, such as the folder's back behind its amber flap.
const QColor kTeal(0x0E, 0x5E, 0x6F);
const QColor kTealLight(0x2C, 0x86, 0x96);
const QColor kAmber(0xF2, 0xA3, 0x3A);
const QColor kAmberDark(0xD4, 0x84, 0x1E);
const QColor kOffWhite(0xF6, 0xF4, 0xEE);
const QColor kCharcoal(0x2B, 0x2D, 0x30);

// Sizes are in pixels, not points, so text takes the same room whatever DPI the platform reports.
// QFont holds a pixel size as a whole number, hence the rounding.
QFont sansFont(qreal pixelSize, int weight)
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

QPen roundPen(const QColor &c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Renders with `draw` in a 48x48 (or given) logical coordinate system onto
// a w x h transparent image and saves it.
bool render(const QString &dir, const QString &name, int w, int h, qreal logicalW, qreal logicalH,
            const std::function<void(QPainter &)> &draw, bool opaque = false)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this the areas no drawing touches would
    // contain garbage instead of transparency.
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted and saved, so all drawing
        // is finished by then.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Drawing functions work in logical units. The sizes main passes give a factor of 1, while
        // 96 pixels over 48 units would give 2 and double every shape and pen width.
        p.scale(w / logicalW, h / logicalH);
        draw(p);
    }
    QImage out = opaque ? img.convertToFormat(QImage::Format_RGB32)
                        : img.convertToFormat(QImage::Format_ARGB32);
    const QString path = QDir(dir).filePath(name);
    // PNG is lossless, so the quality number only trades file size against time, and a low one
    // such as 9 asks for strong compression.
    if (!out.save(path, "PNG", 9)) {
        std::fprintf(stderr, "failed to write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", qPrintable(path), w, h);
    return true;
}

// An open-topped tray at the bottom of a 48x48 icon.
void drawTray(QPainter &p)
{
    QPainterPath tray;
    tray.moveTo(7, 28);
    tray.lineTo(7, 39);
    tray.quadTo(7, 42, 10, 42);
    tray.lineTo(38, 42);
    tray.quadTo(41, 42, 41, 39);
    tray.lineTo(41, 28);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(kCharcoal, 4));
    p.drawPath(tray);
}

// A thick vertical arrow from y0 to y1 (head at y1), centred on x = 24.
void drawVerticalArrow(QPainter &p, qreal y0, qreal y1, const QColor &c)
{
    // The sign of the direction lets one outline serve both ways. From 5 to 35 the neck is at 35 -
    // 11 = 24; from 35 to 5 it is at 5 + 11 = 16. The distance has to exceed the head length of
    // 11, or no shaft is left.
    const qreal dir = (y1 > y0) ? 1.0 : -1.0;
    const qreal headLen = 11;
    const qreal shaftHalf = 4;
    const qreal headHalf = 11;
    const qreal neck = y1 - dir * headLen;
    QPolygonF poly;
    poly << QPointF(24 - shaftHalf, y0) << QPointF(24 + shaftHalf, y0)
         << QPointF(24 + shaftHalf, neck) << QPointF(24 + headHalf, neck) << QPointF(24, y1)
         << QPointF(24 - headHalf, neck) << QPointF(24 - shaftHalf, neck);
    p.setPen(roundPen(c, 1.5));
    p.setBrush(c);
    p.drawPolygon(poly);
}

// A bold "K" built from strokes, fitting the rectangle r.
void drawK(QPainter &p, const QRectF &r, const QColor &c, qreal stroke)
{
    // Square caps add half the stroke at each end, so the stem is drawn inset by that half and
    // fills the full height of r. In the window icon, r runs from y 21 to 43 and the stroke is
    // 5.2: the line goes from 23.6 to 40.4 and paints 21 to 43.
    p.setPen(QPen(c, stroke, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const qreal s2 = stroke / 2;
    const qreal xStem = r.left() + s2;
    p.drawLine(QPointF(xStem, r.top() + s2), QPointF(xStem, r.bottom() - s2));
    const QPointF joint(xStem + stroke * 0.55, r.center().y() + stroke * 0.15);
    p.drawLine(joint, QPointF(r.right() - s2, r.top() + s2));
    // The leg starts inside the arm's stroke rather than at the stem, so the two diagonals merge
    // without a gap. For the window icon the start is about (29.5, 30.2), less than half a stroke
    // from the arm's centre line.
    const QPointF legStart(xStem + (r.width() - stroke) * 0.28, r.center().y() - stroke * 0.35);
    p.drawLine(legStart, QPointF(r.right() - s2, r.bottom() - s2));
}

// A chip: square body with pins on all four sides.
void drawChip(QPainter &p, const QRectF &body, int pinsPerSide, qreal pinLen, qreal pinWidth,
              const QColor &bodyColor, const QColor &pinColor, qreal radius)
{
    p.setPen(Qt::NoPen);
    p.setBrush(pinColor);
    for (int i = 0; i < pinsPerSide; ++i) {
        // Dividing by one more than the pin count keeps the pins off the corners: four pins sit at
        // 0.2, 0.4, 0.6 and 0.8 of the side. On a body from 13 to 51 that puts the first at 20.6.
        const qreal t = (i + 1.0) / (pinsPerSide + 1.0);
        const qreal x = body.left() + body.width() * t;
        const qreal y = body.top() + body.height() * t;
        const qreal r = pinWidth / 2;
        p.drawRoundedRect(QRectF(x - pinWidth / 2, body.top() - pinLen, pinWidth, pinLen + 2), r,
                          r);
        p.drawRoundedRect(QRectF(x - pinWidth / 2, body.bottom() - 2, pinWidth, pinLen + 2), r, r);
        p.drawRoundedRect(QRectF(body.left() - pinLen, y - pinWidth / 2, pinLen + 2, pinWidth), r,
                          r);
        p.drawRoundedRect(QRectF(body.right() - 2, y - pinWidth / 2, pinLen + 2, pinWidth), r, r);
    }
    p.setBrush(bodyColor);
    p.drawRoundedRect(body, radius, radius);
}

// ---------------------------------------------------------------------------

void drawWindowIcon(QPainter &p)
{
    // 64x64 logical.
    const QRectF body(13, 13, 38, 38);
    // With pins 8 long, the chip spans 5 to 59 of the 64 units, leaving an equal margin on every
    // side.
    drawChip(p, body, 4, 8, 3.6, kTeal, kCharcoal, 6);
    // Pin-1 marker.
    p.setBrush(kTealLight);
    // Drawn before the K, because drawK sets a wide amber pen that would outline the dot.
    p.drawEllipse(QPointF(19.5, 19.5), 2.2, 2.2);
    drawK(p, QRectF(23, 21, 19, 22), kAmber, 5.2);
}

void drawLogo(QPainter &p)
{
    // 566x200 logical.
    const QRectF card(2, 2, 562, 196);
    p.setPen(Qt::NoPen);
    p.setBrush(kOffWhite);
    p.drawRoundedRect(card, 22, 22);

    // Left motif: chip with a waveform across it.
    const QRectF body(36, 52, 96, 96);
    drawChip(p, body, 4, 13, 7, kTeal, kCharcoal, 13);
    // A square wave centred on the body: the middle edge at left + 48 is half of the 96 unit
    // width, and the levels lie 23 units above and below the centre line. It is an open path, so
    // it is stroked without a brush.
    QPainterPath wave;
    const qreal midY = body.center().y();
    wave.moveTo(body.left() + 13, midY);
    wave.lineTo(body.left() + 27, midY);
    wave.lineTo(body.left() + 27, midY - 23);
    wave.lineTo(body.left() + 48, midY - 23);
    wave.lineTo(body.left() + 48, midY + 23);
    wave.lineTo(body.left() + 69, midY + 23);
    wave.lineTo(body.left() + 69, midY);
    wave.lineTo(body.right() - 13, midY);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(kAmber, 8));
    p.drawPath(wave);

    // Word mark and subtitle, sized to fill the space right of the motif.
    const qreal textX = 170;
    // The text column runs from x 170 to 30 units short of the card's right edge: 564 - 30 - 170 =
    // 364 units.
    const qreal avail = card.right() - 30 - textX;
    const QString titleText = QStringLiteral("Velbrook");
    const QString subText = QStringLiteral("Korvane evaluation tools");

    QFont title = sansFont(100, QFont::Bold);
    // Text width grows nearly in proportion to font size, so the title is measured at 100 pixels
    // and scaled to the column. If it measured 455 there, the size would be 100 * 364 / 455 = 80.
    // Rounding down helps to keep it inside.
    title.setPixelSize(qFloor(100 * avail / QFontMetricsF(title).horizontalAdvance(titleText)));
    QFont sub = sansFont(40, QFont::Normal);
    // Measured the same way at 40 pixels, but capped at 30 so that a narrow font cannot make the
    // subtitle compete with the title.
    sub.setPixelSize(qMin(30, qFloor(40 * avail / QFontMetricsF(sub).horizontalAdvance(subText))));
    // Font metrics keep the font as it was when they were built, so these must come after the
    // final sizes are set.
    const QFontMetricsF fmTitle(title);
    const QFontMetricsF fmSub(sub);

    const qreal ruleGap = 12, ruleH = 6, subGap = 10;
    const qreal capH = fmTitle.capHeight();
    // The block is measured from the top of the capitals to the subtitle's baseline and centred on
    // the card. Descenders are not counted. drawText takes a baseline, so the title's y is the
    // block's top plus the capital height.
    const qreal blockH = capH + ruleGap + ruleH + subGap + fmSub.ascent();
    const qreal top = card.center().y() - blockH / 2;
    const qreal baseline = top + capH;

    p.setFont(title);
    p.setPen(kCharcoal);
    p.drawText(QPointF(textX, baseline), titleText);
    const qreal titleW = fmTitle.horizontalAdvance(titleText);

    // Amber + teal rule under the word mark.
    const qreal ruleY = baseline + ruleGap;
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    p.drawRoundedRect(QRectF(textX + 3, ruleY, 54, ruleH), 3, 3);
    p.setBrush(kTeal);
    // The teal part starts 6 units after the amber one ends, at 173 + 54 + 6 = 233. Its width of
    // titleW - 66 ends it 3 units before the title's right edge, matching the 3 unit inset on the
    // left.
    p.drawRoundedRect(QRectF(textX + 63, ruleY, titleW - 66, ruleH), 3, 3);

    p.setFont(sub);
    p.setPen(kTeal);
    p.drawText(QPointF(textX + 2, ruleY + ruleH + subGap + fmSub.ascent()), subText);
}

void drawDownload(QPainter &p)
{
    drawTray(p);
    // The tip at y 35 stays clear of the tray's floor, whose stroke begins at y 40.
    drawVerticalArrow(p, 5, 35, kTeal);
}

void drawUpload(QPainter &p)
{
    drawTray(p);
    drawVerticalArrow(p, 35, 5, kAmber);
}

// The folder is layered from back to front, so the order of the three parts matters: each covers
// the lower part of the one before.
void drawOpen(QPainter &p)
{
    // Back of the folder with tab.
    QPainterPath back;
    back.moveTo(5, 12);
    back.quadTo(5, 9, 8, 9);
    back.lineTo(18, 9);
    back.lineTo(22, 13);
    back.lineTo(36, 13);
    back.quadTo(39, 13, 39, 16);
    back.lineTo(39, 40);
    back.lineTo(5, 40);
    back.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAmberDark);
    p.drawPath(back);

    // Sheet of paper peeking out.
    p.setBrush(kOffWhite);
    // lighter(250) multiplies the colour's brightness by 2.5, here from 48 to 120, giving a grey
    // edge softer than charcoal.
    p.setPen(QPen(kCharcoal.lighter(250), 1));
    p.drawRoundedRect(QRectF(11, 16, 24, 20), 1.5, 1.5);
    p.setPen(roundPen(kTeal, 1.6));
    p.drawLine(QPointF(15, 21), QPointF(31, 21));
    p.drawLine(QPointF(15, 25), QPointF(27, 25));

    // Front flap swung open (skewed).
    QPainterPath front;
    // The flap's top edge is at y 22 and hides what lies below it, so the sheet shows from y 16 to
    // 22. Its right side reaches past the back panel, which ends at x 39, to suggest an opened
    // cover.
    front.moveTo(11, 22);
    front.lineTo(44, 22);
    front.quadTo(46.5, 22, 45.7, 24.5);
    front.lineTo(41, 39);
    front.quadTo(40.4, 41, 38, 41);
    front.lineTo(6, 41);
    front.quadTo(3.8, 41, 4.4, 39);
    front.lineTo(8.8, 23.8);
    front.quadTo(9.4, 22, 11, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    p.drawPath(front);
}

void drawSave(QPainter &p)
{
    // Disk body with a clipped corner.
    QPainterPath body;
    // The corner is cut by 8 units, from (35, 5) to (43, 13). The last curve returns to the
    // starting point, so the outline is closed without closeSubpath.
    body.moveTo(9, 5);
    body.lineTo(35, 5);
    body.lineTo(43, 13);
    body.lineTo(43, 39);
    body.quadTo(43, 43, 39, 43);
    body.lineTo(9, 43);
    body.quadTo(5, 43, 5, 39);
    body.lineTo(5, 9);
    body.quadTo(5, 5, 9, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    p.drawPath(body);

    // Metal shutter.
    p.setBrush(kOffWhite);
    p.drawRoundedRect(QRectF(13, 5, 19, 13), 1.5, 1.5);
    p.setBrush(kCharcoal);
    p.drawRoundedRect(QRectF(25, 7.5, 4, 8), 1, 1);

    // Label.
    p.setBrush(kOffWhite);
    p.drawRoundedRect(QRectF(11, 24, 26, 15), 2, 2);
    p.setPen(roundPen(kAmber, 2));
    p.drawLine(QPointF(15, 29), QPointF(33, 29));
    p.drawLine(QPointF(15, 34), QPointF(28, 34));
}

void drawTrend(QPainter &p, bool up)
{
    // Axes.
    p.setPen(roundPen(kCharcoal, 3));
    p.setBrush(Qt::NoBrush);
    QPainterPath axes;
    axes.moveTo(6, 6);
    axes.lineTo(6, 42);
    axes.lineTo(42, 42);
    p.drawPath(axes);

    const QColor c = up ? kTeal : kAmberDark;
    QPolygonF line;
    // Painter y grows downwards, so the rising line has falling y values, 34 to 14, and the
    // falling line goes from 12 to 33.
    if (up)
        line << QPointF(11, 34) << QPointF(19, 25) << QPointF(25, 30) << QPointF(37, 14);
    else
        line << QPointF(11, 12) << QPointF(19, 22) << QPointF(25, 17) << QPointF(37, 33);
    p.setPen(roundPen(c, 4));
    p.drawPolyline(line);

    // Arrow head along the last segment.
    const QPointF tip = up ? QPointF(42, 8) : QPointF(42, 39);
    const QPointF from = line.last();
    QLineF dirLine(from, tip);
    const qreal ang = qDegreesToRadians(dirLine.angle());
    // QLineF measures angles counter-clockwise as seen on screen, so the sine is negated to get
    // back to y pointing down. For the rising line, (37, 14) to (42, 8) gives about (0.64, -0.77);
    // n is the same vector turned by a right angle.
    const QPointF d(qCos(ang), -qSin(ang));
    const QPointF n(-d.y(), d.x());
    const qreal len = 12, half = 6.5;
    // The head is 12 long but the tip lies only about 7.8 from the last point, so the base falls
    // behind that point, near (34.3, 17.2) when rising, and the head covers the line's end.
    const QPointF base = tip - d * len;
    QPolygonF head;
    head << tip << base + n * half << base - n * half;
    p.setPen(roundPen(c, 1.5));
    p.setBrush(c);
    p.drawPolygon(head);
    // Bridge from the last point to the head.
    p.setPen(roundPen(c, 4));
    // Stopping 2 units inside the base leaves room for the pen's round cap, which has a radius of
    // 2.
    p.drawLine(from, base + d * 2);
}

void drawSpeedometer(QPainter &p)
{
    const QPointF c(24, 27);
    const qreal r = 20;
    // Face.
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    p.drawEllipse(c, r, r);
    p.setBrush(kOffWhite);
    p.drawEllipse(c, r - 3.5, r - 3.5);

    // Coloured zone on the high end of the dial (arc from 0 deg to -45 deg).
    const qreal zr = r - 7;
    p.setPen(QPen(kAmber, 3.5, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. Starting at
    // -45 and spanning 55 degrees, the band ends at +10; with radius 13 and a 3.5 pen it covers
    // radii 11.25 to 14.75.
    p.drawArc(QRectF(c.x() - zr, c.y() - zr, 2 * zr, 2 * zr), -45 * 16, 55 * 16);

    // Ticks from 225 deg (lower-left) to -45 deg (lower-right).
    for (int i = 0; i <= 6; ++i) {
        // Seven ticks in 45 degree steps span 270 degrees. Even ones, at 225, 135, 45 and -45, are
        // long and thick; the others are shorter. They are painted after the amber band and so lie
        // over it.
        const qreal a = qDegreesToRadians(225.0 - i * 45.0);
        const QPointF u(qCos(a), -qSin(a));
        const bool major = (i % 2 == 0);
        p.setPen(roundPen(kCharcoal, major ? 2.2 : 1.4));
        p.drawLine(c + u * (r - 5), c + u * (r - (major ? 10 : 8.5)));
    }

    // Needle pointing up-right.
    const qreal a = qDegreesToRadians(40.0);
    const QPointF u(qCos(a), -qSin(a));
    const QPointF n(-u.y(), u.x());
    QPolygonF needle;
    // A kite with its tip 14 units out, its widest points 2.4 to either side of the centre and a
    // tail 3 units behind. The hub of radius 3.6, drawn next, covers the tail and the wide part.
    needle << c + u * (r - 6) << c + n * 2.4 << c - u * 3 << c - n * 2.4;
    p.setPen(Qt::NoPen);
    p.setBrush(kAmberDark);
    p.drawPolygon(needle);
    p.setBrush(kCharcoal);
    p.drawEllipse(c, 3.6, 3.6);

    // Bottom cut-out so the gauge reads as a dial.
    p.setBrush(kTeal);
    p.drawRoundedRect(QRectF(17, 38, 14, 4.5), 2, 2);
}

void drawQuickStart(QPainter &p)
{
    // Rocket pointing up-right; draw it vertical then rotate.
    p.save();
    // Translate has to come before rotate so that the turn is about the icon's centre. The nose at
    // (0, -22) then lands near (39.6, 8.4), up and to the right. In the reverse order the offset
    // itself would be turned, moving the origin to about (0, 33.9).
    p.translate(24, 24);
    p.rotate(45);

    // Flame.
    QPainterPath flame;
    flame.moveTo(-5.5, 12);
    flame.quadTo(-4, 19, 0, 23);
    flame.quadTo(4, 19, 5.5, 12);
    flame.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    p.drawPath(flame);
    QPainterPath inner;
    inner.moveTo(-2.5, 12);
    inner.quadTo(-1.5, 16.5, 0, 18.5);
    inner.quadTo(1.5, 16.5, 2.5, 12);
    inner.closeSubpath();
    p.setBrush(kOffWhite);
    p.drawPath(inner);

    // Fins.
    QPainterPath fins;
    // Both fins are subpaths of one path. Their inner edges at x -7 and 7 lie just inside the
    // body, which is painted later and hides the joins.
    fins.moveTo(-7, 2);
    fins.lineTo(-13, 10);
    fins.lineTo(-13, 15);
    fins.lineTo(-7, 11);
    fins.closeSubpath();
    fins.moveTo(7, 2);
    fins.lineTo(13, 10);
    fins.lineTo(13, 15);
    fins.lineTo(7, 11);
    fins.closeSubpath();
    p.setBrush(kAmberDark);
    p.drawPath(fins);

    // Body.
    QPainterPath body;
    body.moveTo(0, -22);
    body.cubicTo(7, -16, 8, -6, 7.5, 4);
    body.lineTo(7, 12);
    body.lineTo(-7, 12);
    body.lineTo(-7.5, 4);
    // This curve mirrors the first one, with its control points in reverse order because the
    // outline now runs back up to the nose. Change both together to keep the rocket symmetric.
    body.cubicTo(-8, -6, -7, -16, 0, -22);
    p.setBrush(kTeal);
    p.drawPath(body);

    // Centre fin.
    p.setBrush(kCharcoal);
    p.drawRoundedRect(QRectF(-1.4, 3, 2.8, 11), 1.4, 1.4);

    // Window.
    p.setBrush(kOffWhite);
    p.drawEllipse(QPointF(0, -7), 4.2, 4.2);
    p.setBrush(kTealLight);
    p.drawEllipse(QPointF(0, -7), 2.3, 2.3);
    // Undoes the shift and turn as well as the pen and brush, so anything drawn afterwards is back
    // in plain icon coordinates.
    p.restore();
}

void drawNumber1(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    p.drawEllipse(QPointF(24, 24), 21, 21);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kAmber, 2.5));
    // The ring's stroke covers radii 16.25 to 18.75, leaving a teal rim of 2.25 units outside it.
    p.drawEllipse(QPointF(24, 24), 17.5, 17.5);

    // Numeral "1" built from shapes so it does not depend on installed fonts.
    QPainterPath one;
    one.moveTo(21.5, 15.5);
    one.lineTo(26.5, 13);
    one.lineTo(27.5, 13);
    one.lineTo(27.5, 31.5);
    one.lineTo(31, 31.5);
    one.lineTo(31, 35);
    one.lineTo(18.5, 35);
    one.lineTo(18.5, 31.5);
    one.lineTo(22.5, 31.5);
    one.lineTo(22.5, 19.2);
    one.lineTo(19.5, 20.6);
    one.lineTo(18.5, 17);
    one.closeSubpath();
    // The thin pen in the fill colour grows the numeral by 0.3 units on each side and rounds its
    // corners slightly.
    p.setPen(QPen(kOffWhite, 0.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kOffWhite);
    p.drawPath(one);
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any image is drawn, because the logo uses fonts and QFont needs a running
    // QGuiApplication.
    QGuiApplication app(argc, argv);
    const QString outDir
        = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("src/app/images");
    // mkpath creates missing parent folders too and succeeds when the folder already exists, so
    // repeated runs simply overwrite the images.
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 1;
    }

    bool ok = true;
    // With &= each render call runs even after an earlier failure, so one bad file does not stop
    // the rest, and a single failure still makes the exit code 1.
    ok &= render(outDir, "window_icon.png", 64, 64, 64, 64, drawWindowIcon);
    ok &= render(outDir, "logo.png", 566, 200, 566, 200, drawLogo);
    ok &= render(outDir, "download.png", 48, 48, 48, 48, drawDownload);
    ok &= render(outDir, "upload.png", 48, 48, 48, 48, drawUpload);
    ok &= render(outDir, "open.png", 48, 48, 48, 48, drawOpen);
    ok &= render(outDir, "save.png", 48, 48, 48, 48, drawSave);
    ok &= render(outDir, "stock_index_up.png", 48, 48, 48, 48,
                 [](QPainter &p) { drawTrend(p, true); });
    ok &= render(outDir, "stock_index_down.png", 48, 48, 48, 48,
                 [](QPainter &p) { drawTrend(p, false); });
    ok &= render(outDir, "speedometer.png", 48, 48, 48, 48, drawSpeedometer);
    ok &= render(outDir, "quick_start.png", 48, 48, 48, 48, drawQuickStart);
    ok &= render(outDir, "number_1.png", 48, 48, 48, 48, drawNumber1);
    return ok ? 0 : 1;
}
