// Build-time art generator: draws every picture of the application's
// resource bundle with QPainter (offscreen platform), writes the licence
// page and the two placeholder manuals, and writes the .qrc that lists the
// pictures, the style sheets, the font and the licence page.
//
// Every picture is one row of kPictures below: its resource path, its size
// in pixels (the size the widget draws it at) and the function that paints
// it. To add a picture, add a row.
//
//   sculpt_artgen --out DIR --qss DIR --font FILE --lgpl FILE --gpl FILE
//                 --ipa-copyright FILE --manuals DIR
#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPdfWriter>
#include <QtGui/QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The family name that font() puts into every QFont. It stays "Sans" until main has registered the
// application font, so main loads that font before it paints the first picture. Text drawn earlier
// would use other glyphs and other widths, and brandWidth() would measure a different font from
// the one in the finished art.
QString gFontFamily = QStringLiteral("Sans");

// ---------------------------------------------------------------------------
// Palette: a quiet dark body, silver controls for the QUOR edition's black
// texts, one blue accent, and distinct lamp colours per state.
const QColor kBodyTop(0x22, 0x25, 0x2c), kBodyBottom(0x16, 0x18, 0x1d);
const QColor kPanel(0x1d, 0x20, 0x26), kPanelEdge(0x34, 0x39, 0x42), kWell(0x0b, 0x0d, 0x11);
const QColor kSilverTop(0xd9, 0xdc, 0xe1), kSilverBottom(0xaf, 0xb3, 0xba);
const QColor kAccent(0x4a, 0x7b, 0xd8), kAccentBright(0x7d, 0xa6, 0xf2);
// Lamp and symbol colours of the lit states. In the picture table green goes to play, EQ and band
// ON/OFF, red to record and stop, and amber to OSC and MONITOR. Changing one of these recolours
// every picture of its group.
const QColor kGreen(0x3c, 0xd0, 0x6a), kRed(0xf0, 0x4a, 0x3c), kAmber(0xf3, 0xa2, 0x2e);
const QColor kTextLight(0xd8, 0xdc, 0xe4), kTextDim(0x7c, 0x82, 0x8e), kTextGhost(0x4a, 0x4f, 0x58);

// The EQ bands' own colours (graph points, band headers).
const QColor kBand[4] = {QColor(0xf0, 0x6a, 0x4a), QColor(0xf2, 0xc2, 0x3c),
                         QColor(0x4c, 0xd0, 0x7a), QColor(0x4a, 0xb4, 0xf0)};

// The states a control picture can show. transport() treats On and PressedOn as lit and Pressed
// and PressedOn as held down, so the two properties are independent there. The push, control-panel
// and SET POINT painters draw On, Pressed and PressedOn alike, and need only one picture for the
// three.
enum class State { Off, On, Pressed, PressedOn, Disabled };

// Sizes are in pixels, not points, so the text keeps its place in the fixed-size pictures whatever
// the resolution of the paint device. The size is rounded to a whole pixel and never drops below
// 1: the EQ point digit asks for 11.1 * 1.15 = 12.8 and gets 13.
QFont font(double px, int weight = QFont::Normal) {
  QFont f(gFontFamily);
  f.setPixelSize(qMax(1, int(std::lround(px))));
  f.setWeight(weight);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

// Render hints belong to one painter and are not inherited, so each new painter for a picture or a
// manual page has to come through here before it draws. Without antialiasing the curves, rounded
// corners and half-pixel insets used by the painters below would show steps.
void setup(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// The end points are the rectangle's own top and bottom in painter coordinates, not fractions of
// the shape being filled. Pass the rectangle that is about to be painted; with another one the
// colours would run out early or be cut off.
QLinearGradient vgrad(const QRectF& r, const QColor& top, const QColor& bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return g;
}

// A rounded key with a bevel: the body of every button picture.
void key(QPainter& p, const QRectF& r, double radius, const QColor& top, const QColor& bottom,
         const QColor& edge, bool sunken = false) {
  // The shadow goes down first, one pixel lower than the key, so the body then covers all of it
  // but a thin line at the bottom. It reaches one pixel below r, which is why callers leave at
  // least one free pixel there: a 28 pixel button passes a key from y 1 to 26 and its shadow ends
  // at 27.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, sunken ? 40 : 90));
  p.drawRoundedRect(r.adjusted(0, 1, 0, 1), radius, radius);
  // A sunken key swaps the two gradient colours, so the darker end comes to the top and the key
  // looks pushed in. Callers therefore pass the colours in the order of the raised look, whichever
  // state they draw.
  p.setBrush(vgrad(r, sunken ? bottom : top, sunken ? top : bottom));
  p.setPen(QPen(edge, 1));
  // The half-pixel inset puts the centre line of the 1 pixel pen in the middle of a pixel row.
  // With antialiasing on, an edge on whole coordinates would spread over two rows and look
  // blurred. The panels and wells below use the same inset.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  if (!sunken) {  // a thin highlight along the top edge
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawLine(QPointF(r.left() + radius, r.top() + 1.5),
               QPointF(r.right() - radius, r.top() + 1.5));
  }
}

// A lit lamp first lays a fading halo of 2.4 times the radius and then draws the lens over it, so
// callers need that much room around the centre or the halo is cut off. An unlit lamp ignores the
// colour and comes out grey.
void lamp(QPainter& p, const QPointF& c, double rad, const QColor& col, bool lit) {
  if (lit) {
    QRadialGradient halo(c, rad * 2.4);
    QColor h = col;
    h.setAlpha(90);
    halo.setColorAt(0, h);
    halo.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, rad * 2.4, rad * 2.4);
  }
  // The highlight's centre is moved up and left by 0.3 of the radius, which makes the flat disc
  // look like a dome lit from that side. The same offset idea is used for the dial, the fader cap
  // and the graph points, so the light direction agrees across the art.
  QRadialGradient g(c - QPointF(rad * 0.3, rad * 0.3), rad * 1.2);
  g.setColorAt(0, lit ? col.lighter(160) : QColor(0x55, 0x59, 0x60));
  g.setColorAt(1, lit ? col : QColor(0x2a, 0x2d, 0x33));
  p.setBrush(g);
  p.setPen(QPen(QColor(0, 0, 0, 160), 0.8));
  p.drawEllipse(c, rad, rad);
}

// Sets the painter's font and pen and leaves them set. A caller that draws lines after a label has
// to choose its pen again, as the scale loops in the backgrounds do on each pass.
void text(QPainter& p, const QRectF& r, const QString& s, const QFont& f, const QColor& c,
          int align = Qt::AlignCenter) {
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, align, s);
}

// The dark copy one pixel lower must be drawn before the coloured text. In the other order the
// shadow would lie on top of the letters and dull them. The text itself stays exactly where r puts
// it.
void engraved(QPainter& p, const QRectF& r, const QString& s, const QFont& f, const QColor& c,
              int align = Qt::AlignLeft | Qt::AlignVCenter) {
  text(p, r.translated(0, 1), s, f, QColor(0, 0, 0, 140), align);
  text(p, r, s, f, c, align);
}

// ---------------------------------------------------------------------------
// Window backgrounds

void bodyFill(QPainter& p, const QRectF& r) {
  // The gradient is opaque and covers everything below it, so this has to be the first thing
  // painted on a background. Any panel or label drawn earlier would be lost.
  p.fillRect(r, vgrad(r, kBodyTop, kBodyBottom));
  // a very fine horizontal brushing
  for (int y = 0; y < r.height(); y += 3) {
    // Lines three pixels apart alternate between alpha 7 and 4: y 0 gives 7, y 3 gives 4, y 6
    // gives 7 again. At this strength they read as a texture rather than as stripes.
    p.setPen(QColor(255, 255, 255, (y / 3) % 2 ? 4 : 7));
    p.drawLine(QPointF(r.left(), r.top() + y), QPointF(r.right(), r.top() + y));
  }
}

// The light counterpart of bodyFill(), opaque as well and so also painted first. The brushing is
// denser and stronger, every second pixel with alpha 26 and 14 in turn, because white lines hardly
// show on a light ground.
void silverFill(QPainter& p, const QRectF& r) {
  p.fillRect(r, vgrad(r, QColor(0xe4, 0xe6, 0xea), QColor(0xc2, 0xc6, 0xcc)));
  for (int y = 0; y < r.height(); y += 2) {
    p.setPen(QColor(255, 255, 255, (y / 2) % 2 ? 14 : 26));
    p.drawLine(QPointF(r.left(), r.top() + y), QPointF(r.right(), r.top() + y));
  }
}

// The top colour is derived from kPanel by lightening it, so changing that one constant moves the
// whole gradient and keeps the panel's shading.
void panel(QPainter& p, const QRectF& r, double radius = 6) {
  p.setPen(QPen(kPanelEdge, 1));
  p.setBrush(vgrad(r, kPanel.lighter(112), kPanel));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Same geometry as panel() with light colours, so a painter can exchange one for the other by
// edition without moving anything. exportBack(), combineBack() and mainBack() rely on that.
void lightPanel(QPainter& p, const QRectF& r, double radius = 6) {
  p.setPen(QPen(QColor(0x8f, 0x94, 0x9c), 1));
  p.setBrush(vgrad(r, QColor(0xe9, 0xeb, 0xee), QColor(0xcf, 0xd2, 0xd7)));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// A faint white shape, one pixel larger at the sides and top and two at the bottom, is painted
// first. The dark fill then covers all but its rim, which remains as a light lip below the recess.
// The well therefore reaches slightly outside r, and neighbours need that margin.
void well(QPainter& p, const QRectF& r, double radius = 3) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 18));
  p.drawRoundedRect(r.adjusted(-1, -1, 1, 2), radius + 1, radius + 1);
  p.setBrush(kWell);
  p.setPen(QPen(QColor(0, 0, 0), 1));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Width of the maker's mark drawn by brand().
double brandWidth(double px, const QString& maker) {
  // The fonts, the 112 percent spacing, the 1.6 and 0.4 factors and the trailing space must match
  // brand() exactly. mainBack() subtracts this width from x 788 to right-align the mark, so a
  // change in only one of the two functions would shift it. At 14 pixels the glyph and gap take
  // 22.4 + 5.6 = 28. The result describes the one-line form, not the stacked one.
  QFont fm = font(px, QFont::Bold);
  fm.setLetterSpacing(QFont::PercentageSpacing, 112);
  return px * 1.6 + px * 0.4 + QFontMetricsF(fm).horizontalAdvance(maker + " ") +
         QFontMetricsF(font(px)).horizontalAdvance(QStringLiteral("Sculpt Editor"));
}

// The maker's mark: a small waveform glyph followed by the product name, on
// one line or (stacked, for narrow panels) with the name under the mark.
void brand(QPainter& p, const QPointF& at, double px, const QString& maker, const QColor& makerCol,
           const QColor& nameCol, bool stacked = false) {
  const double h = px;
  QPainterPath wave;
  const double w = h * 1.6;
  for (int i = 0; i <= 40; ++i) {
    const double x = at.x() + w * i / 40.0;
    // The envelope is 0 at both ends and 1 in the middle, so the wave grows out of its centre line
    // and returns to it. With the offset of 0.45 and a swing of 0.42, the glyph stays above the
    // baseline at.y(): at 14 pixels it lies between about 0.4 and 12.2 pixels over it.
    const double env = std::sin(M_PI * i / 40.0);
    const double y = at.y() - h * 0.45 - std::sin(i * 0.9) * env * h * 0.42;
    if (i == 0)
      wave.moveTo(x, y);
    else
      wave.lineTo(x, y);
  }
  // The stroke scales with the text but is never thinner than 1.2 pixels: a 14 pixel mark gets
  // 1.4, while a 10 pixel one would get 1.2 instead of 1. The wave is an open path, so the brush
  // is switched off below; otherwise drawPath would fill it.
  p.setPen(QPen(kAccentBright, qMax(1.2, px / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(wave);
  QFont fm = font(px, QFont::Bold);
  fm.setLetterSpacing(QFont::PercentageSpacing, 112);
  p.setFont(fm);
  p.setPen(makerCol);
  const QPointF t(at.x() + w + px * 0.4, at.y());
  p.drawText(t, maker);
  // The width of the maker's name is measured together with a space, in the bold spaced font. The
  // product name starts after it on the same baseline. Measuring with the normal font would make
  // the two overlap or drift apart.
  const double mw = QFontMetricsF(fm).horizontalAdvance(maker + " ");
  QFont fn = font(px, QFont::Normal);
  p.setFont(fn);
  p.setPen(nameCol);
  // Stacked, the name goes back to the left edge of the glyph and 1.35 text heights down. In the
  // EQ window the mark sits at (18, 30) with 12 pixel text, so the name's baseline is at y 46.2.
  const QPointF n = stacked ? QPointF(at.x(), t.y() + px * 1.35) : QPointF(t.x() + mw, t.y());
  p.drawText(n, QStringLiteral("Sculpt Editor"));
}

// Apart from the base fill, all coordinates are absolute and assume the 800 x 600 picture with its
// origin at 0, 0. Changing the size in the picture table does not move any of these parts. The
// order is from back to front: bar, panels, then the wells and labels that lie on them.
void mainBack(QPainter& p, const QRectF& r, bool quor) {
  bodyFill(p, r);
  // device bar
  p.fillRect(QRectF(0, 0, 800, 36),
             vgrad(QRectF(0, 0, 800, 36), QColor(0x2b, 0x2f, 0x37), QColor(0x1f, 0x22, 0x28)));
  // A dark and a light line form the lower edge of the device bar. At y 35.5 the 1 pixel pen fills
  // exactly row 35, the last one of the 36 pixel bar, and at 36.5 the row below it.
  p.setPen(QColor(0, 0, 0, 200));
  p.drawLine(QPointF(0, 35.5), QPointF(800, 35.5));
  p.setPen(QColor(255, 255, 255, 16));
  p.drawLine(QPointF(0, 36.5), QPointF(800, 36.5));
  const QString maker = quor ? "QUOR" : "MODRIK";
  brand(p, QPointF(788 - brandWidth(14, maker), 24), 14, maker, kTextLight, kTextDim);
  // counter, fader and meter strip
  panel(p, QRectF(40, 44, 720, 74));
  well(p, QRectF(47, 69, 196, 42));
  well(p, QRectF(260, 68, 496, 44));
  engraved(p, QRectF(52, 48, 120, 16), "TIME", font(10, QFont::Bold), kTextDim);
  engraved(p, QRectF(262, 48, 60, 16), "MONITOR", font(10, QFont::Bold), kTextDim);
  // meter scale under the bars: a level of row j ends the bar at the start of
  // segment j + 1 (fractions of the bar's width from the meter's own table)
  {
    // The bars start at x 283 and are 423 wide, and each mark is a fraction of that width. The -24
    // mark lies at 283 + 0.214 * 423 = 373.5. marks and labels are read by the same index, so they
    // must keep the same length and order, and the loop count must follow.
    const double x0 = 262 + 21, w = 423;
    const double marks[] = {0.033, 0.112, 0.214, 0.361, 0.497, 0.655, 0.77, 0.908};
    const char* labels[] = {"-48", "-36", "-24", "-18", "-12", "-6", "-3", "0"};
    for (int i = 0; i < 8; ++i) {
      const double x = x0 + marks[i] * w;
      p.setPen(QColor(0x6a, 0x70, 0x7b));
      p.drawLine(QPointF(x, 91), QPointF(x, 94));
      // The label box is 28 pixels wide and centred on the tick, so the centred text lines up with
      // it whatever its number of digits. text() changes the pen, hence the tick's colour is set
      // anew on every pass.
      text(p, QRectF(x - 14, 94, 28, 14), labels[i], font(9), kTextDim);
    }
    text(p, QRectF(262 + 452, 94, 37, 14), "OVER", font(9, QFont::Bold), QColor(0xc0, 0x55, 0x4c));
  }
  // wave display frame with its information rows
  panel(p, QRectF(40, 128, 720, 262));
  well(p, QRectF(46, 162, 708, 188), 2);
  // transport and edit deck
  panel(p, QRectF(40, 392, 720, 34));
  panel(p, QRectF(40, 432, 720, 104));
  well(p, QRectF(352, 462, 276, 52), 8);
  // information band: light under the QUOR edition's black labels
  const QRectF info(40, 538, 720, 56);
  if (quor) {
    lightPanel(p, info);
    p.setPen(QColor(0x9a, 0x9f, 0xa8));
    // The dividing line ends at x 672 to stay clear of the album-art well, whose left edge is at
    // 681. That well spans y 519 to 589 and overlaps both the edit deck and this band, so it has
    // to be painted after the two panels.
    p.drawLine(QPointF(52, 566.5), QPointF(672, 566.5));
  } else {
    panel(p, info);
    p.setPen(kPanelEdge);
    p.drawLine(QPointF(52, 566.5), QPointF(672, 566.5));
  }
  // album art: a recessed square under the 64 x 64 picture
  well(p, QRectF(681, 519, 70, 70), 3);
}

void dialogBack(QPainter& p, const QRectF& r, bool light, const QString& title,
                const QString& maker) {
  // The shared ground of the dialogs: base fill, accent strip along the top, thin frame, then the
  // corner texts. The light flag only selects colours and the strip's height of 4 or 3 pixels, so
  // both editions of a dialog keep the same layout. The functions built on it add their own blocks
  // afterwards.
  if (light) {
    silverFill(p, r);
    p.fillRect(QRectF(0, 0, r.width(), 4), kAccent);
  } else {
    bodyFill(p, r);
    p.fillRect(QRectF(0, 0, r.width(), 3), kAccent.darker(130));
  }
  // a soft inner frame
  p.setPen(light ? QColor(0xa6, 0xab, 0xb3) : kPanelEdge);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(6.5, 9.5, -6.5, -6.5), 6, 6);
  // An empty title or maker leaves its corner blank. The two texts share one row near the bottom
  // edge, at y 274 to 290 for a dialog 300 high, which places them just inside the frame line at
  // 293.5.
  if (!title.isEmpty()) {
    QFont f = font(11, QFont::Bold);
    f.setLetterSpacing(QFont::PercentageSpacing, 115);
    text(p, QRectF(r.width() - 220, r.height() - 26, 206, 16), title, f,
         light ? QColor(0x8a, 0x8f, 0x98) : kTextGhost, Qt::AlignRight | Qt::AlignVCenter);
  }
  if (!maker.isEmpty())
    text(p, QRectF(16, r.height() - 26, 200, 16), maker, font(11, QFont::Bold),
         light ? QColor(0x8a, 0x8f, 0x98) : kTextGhost, Qt::AlignLeft | Qt::AlignVCenter);
}

void exportBack(QPainter& p, const QRectF& r, bool light) {
  dialogBack(p, r, light, "EXPORT", light ? "QUOR" : "MODRIK");
  // source block and target block
  auto block = [&](const QRectF& b) { light ? lightPanel(p, b) : panel(p, b); };
  // These two blocks and the row positions noted beside them belong together. The first ends at y
  // 144 and the second starts at 158, which leaves a gap of 14 pixels on the dialog's ground.
  block(QRectF(20, 26, 500, 118));   // the source file: header at y 37, rows 63..131
  block(QRectF(20, 158, 500, 194));  // the target: header at y 168, rows 194..330
}

void combineBack(QPainter& p, const QRectF& r, bool light) {
  dialogBack(p, r, light, "COMBINE", light ? "QUOR" : "MODRIK");
  // Each call sets its own pen and brush, so the two areas look the same whatever was painted
  // before. The fill is translucent and lets the brushed ground show through.
  auto drop = [&](const QRectF& b) {
    QPen pen(light ? QColor(0x8a, 0x90, 0x9a) : QColor(0x4a, 0x50, 0x5a), 1.2, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(light ? QColor(255, 255, 255, 70) : QColor(0, 0, 0, 60));
    p.drawRoundedRect(b, 8, 8);
  };
  drop(QRectF(28, 16, 484, 90));
  drop(QRectF(28, 124, 484, 90));
  // the "+" between the two drop areas
  p.setPen(QPen(light ? QColor(0x6a, 0x70, 0x7a) : kTextDim, 2, Qt::SolidLine, Qt::RoundCap));
  // The first area ends at y 106 and the second starts at 124, so the middle of the gap is 115.
  // Both are centred on x 270. The two 12 pixel strokes cross there, and moving either area means
  // moving the cross as well.
  p.drawLine(QPointF(270, 109), QPointF(270, 121));
  p.drawLine(QPointF(264, 115), QPointF(276, 115));
  light ? lightPanel(p, QRectF(20, 230, 500, 140)) : panel(p, QRectF(20, 230, 500, 140));
}

void aboutBack(QPainter& p, const QRectF& r, bool light) {
  if (light)
    silverFill(p, r);
  else
    bodyFill(p, r);
  // emblem on the left: a ring of waveform strokes
  const QPointF c(46, 44);
  p.setBrush(light ? QColor(0xf4, 0xf5, 0xf7) : kWell);
  p.setPen(QPen(light ? QColor(0x9a, 0x9f, 0xa8) : kPanelEdge, 1));
  p.drawEllipse(c, 30, 30);
  QPainterPath wave;
  for (int i = 0; i <= 60; ++i) {
    // The wave is 44 pixels wide and centred on the ring, and its swing is at most 15 pixels. Both
    // stay inside the ring's radius of 30, so the stroke never touches the edge.
    const double x = c.x() - 22 + 44.0 * i / 60;
    const double env = std::sin(M_PI * i / 60.0);
    const double y = c.y() - std::sin(i * 0.62) * env * 15;
    if (i == 0)
      wave.moveTo(x, y);
    else
      wave.lineTo(x, y);
  }
  p.setPen(QPen(light ? kAccent : kAccentBright, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(wave);
  p.setPen(light ? QColor(0xa6, 0xab, 0xb3) : kPanelEdge);
  p.drawLine(QPointF(17, 92.5), QPointF(363, 92.5));
}

void splashBack(QPainter& p, const QRectF& r) {
  // upper art: dark field with a large waveform; lower band light for the texts
  const QRectF top(0, 0, r.width(), 300);
  QLinearGradient g(top.topLeft(), top.bottomRight());
  g.setColorAt(0, QColor(0x14, 0x18, 0x22));
  g.setColorAt(1, QColor(0x1f, 0x2a, 0x42));
  p.fillRect(top, g);
  // Three curves share one envelope but differ in frequency, phase and height. The swing factors
  // are 70, 52 and 34. The first curve is the bright one; the next two are painted over it with
  // alpha 70 and 50, thin enough for it to stay visible.
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath wave;
    for (int i = 0; i <= 400; ++i) {
      const double x = r.width() * i / 400.0;
      // The angle runs from 0 to pi, where the sine is not negative, as the power of 1.5 needs.
      // The two sines in the next expression add up to at most 1.7, so the largest curve moves 1.7
      // * 70 = 119 pixels around y 170. That keeps it between 51 and 289, inside the 300 pixel
      // field.
      const double env = std::pow(std::sin(M_PI * i / 400.0), 1.5);
      const double y =
          170 - (std::sin(i * (0.11 + layer * 0.03)) * 0.7 + std::sin(i * 0.037 + layer)) * env *
                    (70 - layer * 18);
      if (i == 0)
        wave.moveTo(x, y);
      else
        wave.lineTo(x, y);
    }
    QColor c = layer == 0 ? kAccentBright : kAccent;
    c.setAlpha(layer == 0 ? 230 : 90 - layer * 20);
    p.setPen(QPen(c, layer == 0 ? 2.0 : 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
  }
  QFont big = font(40, QFont::Bold);
  big.setLetterSpacing(QFont::PercentageSpacing, 110);
  text(p, QRectF(30, 30, 440, 50), "QUOR", big, QColor(0xf2, 0xf4, 0xf8),
       Qt::AlignLeft | Qt::AlignVCenter);
  text(p, QRectF(30, 76, 440, 30), "Sculpt Editor", font(24), kTextLight,
       Qt::AlignLeft | Qt::AlignVCenter);
  text(p, QRectF(30, 252, 440, 20), "Hi-Res PCM and DSD Editor / Player / Converter", font(12),
       kTextDim, Qt::AlignLeft | Qt::AlignVCenter);
  const QRectF low(0, 300, r.width(), r.height() - 300);
  // The lower band is filled after the waves and starts where the dark field ends, at y 300. In
  // the 400 pixel picture it is 100 high, and the accent strip covers the seam between the two.
  silverFill(p, low);
  p.fillRect(QRectF(0, 300, r.width(), 3), kAccent);
  text(p, QRectF(24, 326, 220, 24), "QUOR", font(18, QFont::Bold), QColor(0x2a, 0x2e, 0x36),
       Qt::AlignLeft | Qt::AlignVCenter);
  text(p, QRectF(24, 350, 220, 18), "Sculpt Editor", font(12), QColor(0x4a, 0x4f, 0x58),
       Qt::AlignLeft | Qt::AlignVCenter);
}

void eqBack(QPainter& p, const QRectF& r) {
  bodyFill(p, r);
  panel(p, QRectF(8, 4, 784, 276));
  well(p, QRectF(118, 8, 675, 265), 2);
  // master section on the left
  panel(p, QRectF(8, 290, 108, 302));
  engraved(p, QRectF(12, 196, 92, 16), "TOTAL GAIN", font(10, QFont::Bold), kTextDim,
           Qt::AlignCenter);
  // four band panels, 170 px apart (each band's fields start at x 129 + 170 n)
  for (int i = 0; i < 4; ++i) {
    // Panels 166 wide on a step of 170 leave 4 pixels between them. They begin at x 122, 292, 462
    // and 632, and the last ends at 798, just inside the 800 pixel window. A wider step would push
    // the fourth band off the picture.
    const QRectF band(122 + 170 * i, 290, 166, 302);
    panel(p, band);
    engraved(p, QRectF(band.left(), 296, band.width(), 18), QString("EQ%1").arg(i + 1),
             font(13, QFont::Bold), kBand[i], Qt::AlignCenter);
    p.setPen(kPanelEdge);
    p.drawLine(QPointF(band.left() + 10, 318.5), QPointF(band.right() - 10, 318.5));
  }
  // the master column is 108 px wide: the name goes under the mark
  brand(p, QPointF(18, 30), 12, "QUOR", kTextLight, kTextDim, true);
}

void plainBack(QPainter& p, const QRectF& r, const QString& title) {
  dialogBack(p, r, false, title, QString());
}

// The mixer window shows its body; each strip brings its own panel.
void mixerBack(QPainter& p, const QRectF& r) { bodyFill(p, r); }

// A mixer strip's panel with the well under its 10 x 151 meter at (55, 240);
// the channel strip also gets the meter's scale: a level of row j ends the
// bar at the start of segment j + 1 (fractions of the height 0, 0.36, 0.668,
// 0.825 for -54, -18, -4 and 0 dB).
void stripBack(QPainter& p, const QRectF& r, bool channel) {
  // The strip repeats the mixer's ground and then draws its panel 3 pixels in from each side and 4
  // from the top and bottom, so strips placed side by side show a gap between their panels.
  bodyFill(p, r);
  panel(p, QRectF(3, 4, 84, r.height() - 8), 5);
  well(p, QRectF(53, 238, 14, 155), 2);
  // The master strip stops here and has no scale. Everything below uses the meter position of the
  // channel strip, so both kinds must keep the same well above.
  if (!channel) return;
  const double top = 240, h = 151;
  const double marks[] = {0.0, 0.36, 0.668, 0.825, 0.902};
  const char* labels[] = {"-54", "-18", "-4", "0", "+3"};
  for (int i = 0; i < 5; ++i) {
    // Fractions count from the bottom of the meter while y grows downwards, hence 1.0 minus the
    // mark. The -18 mark lies at 240 + 151 * 0.64 = 336.6 and the +3 mark at 254.8.
    const double y = top + h * (1.0 - marks[i]);
    p.setPen(QColor(0x6a, 0x70, 0x7b));
    p.drawLine(QPointF(68, y), QPointF(71, y));
    // Only the label is moved, not the tick. The -54 tick is at y 391, the bottom end of the bar;
    // its label is held at 386 so that the 12 pixel text box does not hang below the meter's well.
    const double ty = std::min(y, top + h - 5);
    text(p, QRectF(72, ty - 6, 15, 12), labels[i], font(8), kTextDim,
         Qt::AlignLeft | Qt::AlignVCenter);
  }
  text(p, QRectF(68, top - 2, 19, 12), "OVER", font(6, QFont::Bold), QColor(0xc0, 0x55, 0x4c),
       Qt::AlignLeft | Qt::AlignVCenter);
}

void tagBack(QPainter& p, const QRectF& r) {
  dialogBack(p, r, false, "TAG INFORMATION", QString());
}

// ---------------------------------------------------------------------------
// Buttons and controls

// Silver push button used as a 5-pixel border image (QUOR) or the lighter
// blue-grey of the MODRIK edition.
void pushButton(QPainter& p, const QRectF& r, State s, bool modrik) {
  // One pixel is left free at the top and sides and two at the bottom, the extra one for the
  // shadow that key() draws below the body.
  const QRectF k = r.adjusted(1, 1, -1, -2);
  QColor top = modrik ? QColor(0xc8, 0xcf, 0xdc) : kSilverTop;
  QColor bottom = modrik ? QColor(0x98, 0xa2, 0xb4) : kSilverBottom;
  switch (s) {
    case State::Off:
      key(p, k, 4, top, bottom, QColor(0x2a, 0x2d, 0x33));
      break;
    case State::On:
    case State::Pressed:
    case State::PressedOn:
      // The held and lit look uses darker versions of the edition's own colours, so both editions
      // react in the same way. The blue line near the lower edge marks the state in addition to
      // the shading. It is inset by 5 pixels to stay off the rounded corners.
      key(p, k, 4, top.darker(118), bottom.darker(112), kAccent.darker(120), true);
      p.setPen(QPen(kAccent, 1));
      p.drawLine(QPointF(k.left() + 5, k.bottom() - 2), QPointF(k.right() - 5, k.bottom() - 2));
      break;
    case State::Disabled:
      key(p, k, 4, QColor(0x74, 0x78, 0x7f), QColor(0x5e, 0x62, 0x68), QColor(0x2a, 0x2d, 0x33));
      // An enum value added to State would fall through this switch and leave the picture
      // transparent, since there is no default case. The same holds for the two button painters
      // that follow.
      break;
  }
}

void controlPanelButton(QPainter& p, const QRectF& r, State s) {
  const QRectF k = r.adjusted(0, 0, 0, -1);
  switch (s) {
    case State::Off:
      key(p, k, 3, QColor(0xe0, 0xe3, 0xe8), QColor(0xb5, 0xb9, 0xc1), QColor(0x30, 0x33, 0x3a));
      break;
    case State::On:
    case State::Pressed:
    case State::PressedOn:
      key(p, k, 3, QColor(0xc0, 0xcd, 0xe6), QColor(0x9a, 0xac, 0xcf), kAccent.darker(130), true);
      break;
    case State::Disabled:
      key(p, k, 3, QColor(0x6c, 0x70, 0x77), QColor(0x58, 0x5b, 0x61), QColor(0x30, 0x33, 0x3a));
      break;
  }
}

void setPointButton(QPainter& p, const QRectF& r, State s) {
  // The half-pixel inset at the sides and top lies on top of the one inside key(). At the bottom a
  // full pixel is left, which the shadow fills exactly.
  const QRectF k = r.adjusted(0.5, 0.5, -0.5, -1);
  switch (s) {
    case State::Off:
      key(p, k, 5, QColor(0x3b, 0x41, 0x4c), QColor(0x26, 0x2a, 0x31), QColor(0x0e, 0x10, 0x14));
      break;
    case State::On:
    case State::Pressed:
    case State::PressedOn:
      key(p, k, 5, kAccent.lighter(115), kAccent.darker(125), kAccent.darker(170), true);
      break;
    case State::Disabled:
      key(p, k, 5, QColor(0x2a, 0x2d, 0x33), QColor(0x22, 0x25, 0x2a), QColor(0x16, 0x18, 0x1c));
      break;
  }
}

void blackButton(QPainter& p, const QRectF& r) {
  key(p, r.adjusted(0, 0, 0, -1), 3, QColor(0x2c, 0x30, 0x37), QColor(0x12, 0x14, 0x18),
      QColor(0x45, 0x4a, 0x53));
}

void downArrow(QPainter& p, const QRectF& r, const QColor& c) {
  // The points are pulled in by half a pixel so that the antialiased edge is not cut at the border
  // of the 9 x 6 picture. The shape is filled without a pen, because an outline would make such a
  // small arrow too heavy.
  QPainterPath a;
  a.moveTo(r.left() + 0.5, r.top() + 0.5);
  a.lineTo(r.right() - 0.5, r.top() + 0.5);
  a.lineTo(r.center().x(), r.bottom() - 0.5);
  a.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(a);
}

enum class Symbol { Play, Stop, ToStart, Plus, Minus, Rec };

// size is the full height and c the centre, and the shapes are built from half of the size, so all
// symbols have a similar weight at the same size. The brush is a parameter because transport()
// draws one symbol twice, first as a translucent glow and then solid.
void drawSymbol(QPainter& p, Symbol sym, const QPointF& c, double size, const QBrush& b) {
  p.setPen(Qt::NoPen);
  p.setBrush(b);
  QPainterPath path;
  const double h = size / 2;
  switch (sym) {
    case Symbol::Play:
      // The triangle reaches 0.75 to the left of the centre and 1.0 to the right. Most of its area
      // lies near the upright side, so a plain symmetric placement would look too far to the left.
      path.moveTo(c.x() - h * 0.75, c.y() - h);
      path.lineTo(c.x() + h * 1.0, c.y());
      path.lineTo(c.x() - h * 0.75, c.y() + h);
      path.closeSubpath();
      break;
    case Symbol::Stop:
      path.addRoundedRect(QRectF(c.x() - h * 0.85, c.y() - h * 0.85, h * 1.7, h * 1.7), 1.5, 1.5);
      break;
    case Symbol::ToStart:
      path.addRect(QRectF(c.x() - h * 1.05, c.y() - h, h * 0.32, h * 2));
      path.moveTo(c.x() + h * 0.95, c.y() - h);
      path.lineTo(c.x() - h * 0.55, c.y());
      path.lineTo(c.x() + h * 0.95, c.y() + h);
      path.closeSubpath();
      break;
    case Symbol::Plus:
      path.addRect(QRectF(c.x() - h, c.y() - h * 0.2, 2 * h, h * 0.4));
      path.addRect(QRectF(c.x() - h * 0.2, c.y() - h, h * 0.4, 2 * h));
      // The two bars overlap in the middle. A painter path starts with the odd-even rule, which
      // would leave that square empty; the winding rule fills it. The minus has a single bar and
      // needs no such setting.
      path.setFillRule(Qt::WindingFill);
      break;
    case Symbol::Minus:
      path.addRect(QRectF(c.x() - h, c.y() - h * 0.2, 2 * h, h * 0.4));
      break;
    case Symbol::Rec:
      path.addEllipse(c, h * 0.9, h * 0.9);
      break;
  }
  p.drawPath(path);
}

// Transport keys: graphite keys with a vector symbol; lit states colour the
// symbol and light the rim.
void transport(QPainter& p, const QRectF& r, Symbol sym, State s, const QColor& litCol) {
  const QRectF k = r.adjusted(1, 1, -1, -2);
  // The five states become two flags: lit colours the rim and the symbol, pressed turns the key
  // sunken. In the file names of the table "_offon" is the pressed picture of an unlit key and
  // "_onon" that of a lit one.
  const bool lit = s == State::On || s == State::PressedOn;
  const bool pressed = s == State::Pressed || s == State::PressedOn;
  if (s == State::Disabled) {
    key(p, k, 6, QColor(0x26, 0x29, 0x2f), QColor(0x1d, 0x20, 0x25), QColor(0x10, 0x11, 0x14));
  } else {
    key(p, k, 6, pressed ? QColor(0x24, 0x27, 0x2d) : QColor(0x3d, 0x42, 0x4c),
        pressed ? QColor(0x30, 0x34, 0x3c) : QColor(0x22, 0x25, 0x2b),
        lit ? litCol.darker(140) : QColor(0x0c, 0x0d, 0x10), pressed);
  }
  if (lit) {
    QColor rim = litCol;
    rim.setAlpha(140);
    p.setPen(QPen(rim, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(k.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
  }
  // The symbol follows the shorter side, so keys of different widths get symbols of similar size.
  // A 45 x 35 key leaves 43 x 32 after the inset and a symbol of 32 * 0.42 = 13.4 pixels.
  const double size = qMin(k.width(), k.height()) * 0.42;
  // A pressed key moves its symbol down by 0.6 pixel along with the body. The picture size stays
  // the same, so nothing else in the layout moves when the pictures are exchanged.
  const QPointF c = k.center() + QPointF(pressed ? 0 : 0, pressed ? 0.6 : 0);
  // The order of the tests matters: disabled wins over all, then lit, then pressed. An unlit key
  // that is held down already shows a lightened version of its lamp colour, as a hint of the state
  // to come.
  QColor sc = s == State::Disabled ? QColor(0x4a, 0x4e, 0x56)
              : lit                ? litCol.lighter(115)
              : pressed            ? litCol.lighter(130)
                                   : QColor(0xd4, 0xd8, 0xdf);
  // The glow is the same shape at 1.25 times the size with alpha 70, drawn before the solid
  // symbol. Painted afterwards it would veil the symbol instead of surrounding it.
  if (lit) {
    QColor glow = litCol;
    glow.setAlpha(70);
    drawSymbol(p, sym, c, size * 1.25, glow);
  }
  drawSymbol(p, sym, c, size, sc);
}

void zoomKey(QPainter& p, const QRectF& r, Symbol sym, State s) {
  const QRectF k = r.adjusted(0.5, 0.5, -0.5, -0.5);
  // On counts as pressed here, unlike in transport(), because these keys have no lamp. PressedOn
  // would be drawn raised, but the table asks only for Off, On and Disabled.
  const bool pressed = s == State::Pressed || s == State::On;
  if (s == State::Disabled)
    key(p, k, 3, QColor(0x29, 0x2c, 0x32), QColor(0x21, 0x24, 0x29), QColor(0x12, 0x13, 0x16));
  else
    key(p, k, 3, pressed ? kAccent.darker(110) : QColor(0x44, 0x49, 0x53),
        pressed ? kAccent.darker(150) : QColor(0x28, 0x2b, 0x32), QColor(0x0c, 0x0d, 0x10),
        pressed);
  // The symbol has a fixed size of 8 pixels, made for the 16 x 16 pictures in the table. Unlike
  // the transport symbols it does not grow with the key.
  drawSymbol(p, sym, k.center(), 8,
             s == State::Disabled ? QColor(0x4e, 0x52, 0x5a) : QColor(0xe4, 0xe7, 0xec));
}

// Indicator pills with a caption and a lamp (EQ, OSC, MONITOR, band ON/OFF).
void indicator(QPainter& p, const QRectF& r, const QString& caption, bool lit, bool dim,
               const QColor& col) {
  const QRectF k = r.adjusted(1, 1, -1, -2);
  key(p, k, k.height() / 2, dim ? QColor(0x2a, 0x2d, 0x33) : QColor(0x3a, 0x3f, 0x48),
      dim ? QColor(0x20, 0x22, 0x27) : QColor(0x22, 0x25, 0x2b), QColor(0x0c, 0x0d, 0x10));
  // Worked for an 85 x 25 pill: the key is 83 x 22, the lamp radius min(4, 4.4) = 4 and the lamp's
  // centre (14, 12). The caption's box then runs from x 21 to 79 and the font is 11 pixels high.
  const double rad = qMin(4.0, k.height() * 0.2);
  const QPointF lc(k.left() + k.height() / 2 + 2, k.center().y());
  // A disabled pill that is switched on keeps a weak lamp in a darkened colour, so the user can
  // still read the setting. One that is off takes the other branch and gets the plain grey lamp.
  if (dim && lit) {
    QColor half = col.darker(220);
    lamp(p, lc, rad, half, true);
  } else {
    lamp(p, lc, rad, col, lit);
  }
  const QColor tc = dim   ? QColor(0x62, 0x67, 0x70)
                    : lit ? QColor(0xf2, 0xf4, 0xf8)
                          : QColor(0xa8, 0xad, 0xb6);
  QFont f = font(qMin(12.0, k.height() * 0.5), QFont::Bold);
  f.setLetterSpacing(QFont::PercentageSpacing, 108);
  text(p, QRectF(lc.x() + rad + 3, k.top(), k.right() - lc.x() - rad - 8, k.height()), caption, f,
       tc);
}

void eqType(QPainter& p, const QRectF& r, bool shelf, bool on, bool disabled) {
  const QRectF k = r.adjusted(1, 1, -1, -2);
  const QColor bodyTop = on && !disabled ? QColor(0x2a, 0x3a, 0x5c) : QColor(0x30, 0x34, 0x3b);
  const QColor bodyBottom = on && !disabled ? QColor(0x1c, 0x28, 0x42) : QColor(0x1f, 0x22, 0x27);
  // The body takes the blue colours only when on and enabled, but sunken follows on alone. A
  // disabled button therefore still shows which type is selected by its shading, and its curve is
  // slightly bluer too.
  key(p, k, 4, bodyTop, bodyBottom, on && !disabled ? kAccent : QColor(0x0c, 0x0d, 0x10), on);
  QColor curve = disabled ? (on ? QColor(0x5a, 0x6a, 0x8a) : QColor(0x45, 0x49, 0x50))
                          : (on ? kAccentBright : QColor(0x8a, 0x8f, 0x98));
  QPainterPath path;
  // In the 45 x 35 picture the key is 32 high, so the curve rests at y 1 + 32 * 0.62 = 20.8 and
  // rises to 8. That leaves the lower 11 pixels of the key to the caption.
  const double x0 = k.left() + 6, x1 = k.right() - 6, base = k.top() + k.height() * 0.62,
               top = k.top() + 7;
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0;
    const double x = x0 + (x1 - x0) * t;
    double y;
    // The shelf is a falling S-curve, from 0.995 of the full height on the left to about 0.001 on
    // the right, a low shelf. The peak is a bell centred at 0.5 that has dropped to 0.002 at both
    // ends, so both curves meet the base line without a visible step.
    if (shelf)
      y = base - (base - top) * (1.0 - 1.0 / (1.0 + std::exp(-(t - 0.45) * 12)));
    else
      y = base - (base - top) * std::exp(-std::pow((t - 0.5) * 5.0, 2));
    if (i == 0)
      path.moveTo(x, y);
    else
      path.lineTo(x, y);
  }
  p.setPen(QPen(curve, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  text(p, QRectF(k.left(), k.bottom() - 11, k.width(), 10), shelf ? "SHELF" : "PEAK",
       font(8, QFont::Bold),
       disabled ? QColor(0x5a, 0x5e, 0x66)
                : (on ? QColor(0xdc, 0xe6, 0xfa) : QColor(0x9a, 0x9f, 0xa8)));
}

void area(QPainter& p, const QRectF& r, bool on) {
  p.setPen(QPen(on ? kAccent.darker(110) : QColor(0x33, 0x37, 0x3e), 1));
  p.setBrush(on ? QColor(0x08, 0x0c, 0x16) : QColor(0x1c, 0x1e, 0x23));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

void dial(QPainter& p, const QRectF& r, bool on) {
  const QPointF c = r.center();
  // For the 64 pixel picture R is 30. Ticks start at radius 29 and run in to 26, or to 24 for
  // every third one, and the knob has a radius of 22, so knob and ticks never touch.
  const double R = r.width() / 2 - 2;
  // scale ticks from -135 to +135 degrees
  for (int i = 0; i <= 12; ++i) {
    // Zero degrees points straight up and positive angles turn clockwise, which is why x takes the
    // sine and y the negative cosine. Thirteen ticks of 22.5 degrees span -135 to +135, and number
    // 6 falls on 0, the brighter centre mark.
    const double a = (-135 + i * 22.5) * M_PI / 180.0;
    const QPointF d(std::sin(a), -std::cos(a));
    p.setPen(
        QPen(on ? (i == 6 ? kAccentBright : QColor(0x7c, 0x9c, 0xd8)) : QColor(0x50, 0x54, 0x5c),
             i % 3 ? 1 : 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + d * (R - 1), c + d * (R - (i % 3 ? 4 : 6)));
  }
  QRadialGradient g(c - QPointF(R * 0.25, R * 0.3), R);
  g.setColorAt(0, on ? QColor(0x5a, 0x60, 0x6c) : QColor(0x45, 0x48, 0x4f));
  g.setColorAt(1, on ? QColor(0x22, 0x25, 0x2c) : QColor(0x1e, 0x20, 0x24));
  p.setBrush(g);
  p.setPen(QPen(on ? kAccent.darker(120) : QColor(0x0e, 0x0f, 0x12), 1.2));
  p.drawEllipse(c, R - 8, R - 8);
}

void dialPoint(QPainter& p, const QRectF& r) {
  // With lit false the colour passed in has no effect. What stays visible of this lamp is its dark
  // outline, half of which lies outside the radius; the bright disc painted next has the same
  // radius and covers the rest. The result is a thin dark rim.
  lamp(p, r.center(), r.width() / 2 - 1.5, kAccentBright, false);
  QRadialGradient g(r.center(), r.width() / 2);
  g.setColorAt(0, QColor(0xff, 0xff, 0xff));
  g.setColorAt(0.6, kAccentBright);
  g.setColorAt(1, kAccent.darker(140));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawEllipse(r.center(), r.width() / 2 - 1.5, r.width() / 2 - 1.5);
}

// EQ graph points: 0 off (hollow ring), 1 on (filled), 2 grabbed (filled with halo).
void eqPoint(QPainter& p, const QRectF& r, int band, int level) {
  const QPointF c = r.center();
  const QColor col = band < 4 ? kBand[band] : kAccent;
  if (level == 2) {
    QRadialGradient halo(c, r.width() / 2);
    QColor h = col;
    h.setAlpha(110);
    // In the 37 pixel picture this stop lies at radius 8.3, under the disc of radius 11.1. The
    // halo therefore leaves the edge of the disc already fading and has vanished at 18.5, the
    // picture's border.
    halo.setColorAt(0.45, h);
    halo.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, r.width() / 2, r.height() / 2);
  }
  const double rad = r.width() * 0.3;
  if (level == 0) {
    p.setBrush(QColor(0x16, 0x18, 0x1c, 220));
    p.setPen(QPen(col.darker(150), 2));
  } else {
    QRadialGradient g(c - QPointF(rad * 0.35, rad * 0.35), rad * 1.3);
    g.setColorAt(0, col.lighter(140));
    g.setColorAt(1, col.darker(115));
    p.setBrush(g);
    p.setPen(QPen(level == 2 ? QColor(255, 255, 255) : col.darker(160), level == 2 ? 1.6 : 1));
  }
  p.drawEllipse(c, rad, rad);
  text(p, QRectF(c.x() - rad, c.y() - rad, 2 * rad, 2 * rad), QString::number(band + 1),
       font(rad * 1.15, QFont::Bold), level == 0 ? col.darker(120) : QColor(0x10, 0x12, 0x16));
}

void handle(QPainter& p, const QRectF& r, bool on) {
  const QPointF c = r.center();
  // Radius, outline and centre stroke are all fractions of the width, so the 40 pixel @2x picture
  // is an exact enlargement of the 20 pixel one. A fixed pen width here would make the handle look
  // thinner on high-density screens.
  const double rad = r.width() * 0.36;
  QRadialGradient g(c - QPointF(rad * 0.3, rad * 0.3), rad * 1.3);
  g.setColorAt(0, on ? kAccentBright.lighter(125) : kAccent.lighter(110));
  g.setColorAt(1, on ? kAccent : kAccent.darker(150));
  p.setBrush(g);
  p.setPen(QPen(on ? QColor(255, 255, 255) : QColor(0x0a, 0x14, 0x2a), r.width() / 20.0));
  p.drawEllipse(c, rad, rad);
  p.setPen(
      QPen(QColor(255, 255, 255, on ? 230 : 150), r.width() / 14.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(c.x(), c.y() - rad * 0.5), QPointF(c.x(), c.y() + rad * 0.5));
}

void playCursor(QPainter& p, const QRectF& r) {
  // All lengths are multiples of the width divided by 15, so s is 1 for the normal picture and 2
  // for the @2x one. The height is taken from the picture itself.
  const double s = r.width() / 15.0;
  const double cx = r.width() / 2.0;
  p.setPen(QPen(QColor(0xff, 0xc8, 0x4a), 1.2 * s));
  // The line begins at 6 units although the head reaches down to 8. The overlap hides the joint
  // under the head, which is painted afterwards.
  p.drawLine(QPointF(cx, 6 * s), QPointF(cx, r.height()));
  QPainterPath head;
  head.moveTo(cx - 7 * s, 0);
  head.lineTo(cx + 7 * s, 0);
  head.lineTo(cx, 8 * s);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xc8, 0x4a));
  p.drawPath(head);
}

void faderCap(QPainter& p, const QRectF& r, bool on) {
  const QPointF c = r.center();
  // With 18 pixels the radius is 7.5. The shadow, one pixel lower, ends at y 17.5 and just fits. A
  // larger radius would cut the shadow at the lower edge.
  const double rad = r.width() / 2 - 1.5;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 120));
  p.drawEllipse(c + QPointF(0, 1), rad, rad);
  QRadialGradient g(c - QPointF(rad * 0.35, rad * 0.4), rad * 1.4);
  g.setColorAt(0, on ? QColor(0xe8, 0xf0, 0xff) : QColor(0xf2, 0xf3, 0xf5));
  g.setColorAt(1, on ? kAccent : QColor(0x8c, 0x91, 0x99));
  p.setBrush(g);
  p.setPen(QPen(on ? kAccent.darker(150) : QColor(0x2a, 0x2d, 0x33), 1));
  p.drawEllipse(c, rad, rad);
  p.setBrush(on ? kAccent.darker(130) : QColor(0x3a, 0x3e, 0x45));
  p.setPen(Qt::NoPen);
  p.drawEllipse(c, rad * 0.28, rad * 0.28);
}

void faderBack(QPainter& p, const QRectF& r) {
  // Fader and pan grounds are opaque plates, not transparent overlays, so whatever lies behind
  // them does not show through.
  p.fillRect(r, QColor(0x1a, 0x1c, 0x21));
  const double cx = r.width() / 2;
  well(p, QRectF(cx - 2.5, 6, 5, r.height() - 12), 2);
  for (int i = 0; i <= 10; ++i) {
    // The ticks span the height less 8 pixels at each end: in the 141 pixel picture they run from
    // 8 to 133 in steps of 12.5. The ends and the middle, numbers 0, 5 and 10, are twice as long
    // as the others.
    const double y = 8 + (r.height() - 16) * i / 10.0;
    p.setPen(QPen(QColor(0x60, 0x66, 0x70), 1));
    const double len = i % 5 ? 3 : 6;
    p.drawLine(QPointF(cx - 5 - len, y), QPointF(cx - 5, y));
    p.drawLine(QPointF(cx + 5, y), QPointF(cx + 5 + len, y));
  }
}

void panBack(QPainter& p, const QRectF& r) {
  p.fillRect(r, QColor(0x1a, 0x1c, 0x21));
  const double cy = r.height() / 2;
  well(p, QRectF(6, cy - 2, r.width() - 12, 4), 2);
  p.setPen(QPen(kAccentBright, 1));
  // Only the centre of the track is marked, above and below it, so the marks remain visible when a
  // knob covers the middle.
  p.drawLine(QPointF(r.width() / 2, 2), QPointF(r.width() / 2, 5));
  p.drawLine(QPointF(r.width() / 2, r.height() - 5), QPointF(r.width() / 2, r.height() - 2));
}

void overIcon(QPainter& p, const QRectF& r) {
  const QRectF k = r.adjusted(1, 3, -1, -3);
  p.setPen(QPen(kRed.darker(150), 1));
  p.setBrush(vgrad(k, kRed.lighter(120), kRed.darker(120)));
  p.drawRoundedRect(k.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  // a clipped peak inside the lamp
  QPainterPath wave;
  wave.moveTo(k.left() + 2, k.center().y() + 1);
  // The flat top between the two slopes is the clipped part of the wave. In the 16 pixel icon it
  // runs from x 6 to 10 at y 5, and the feet stand at y 9.
  wave.lineTo(k.left() + 5, k.top() + 2);
  wave.lineTo(k.right() - 5, k.top() + 2);
  wave.lineTo(k.right() - 2, k.center().y() + 1);
  p.setPen(QPen(QColor(255, 255, 255), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(wave);
}

void noPhoto(QPainter& p, const QRectF& r) {
  p.fillRect(r, vgrad(r, QColor(0x2a, 0x2e, 0x36), QColor(0x1a, 0x1d, 0x22)));
  p.setPen(QPen(QColor(0x3c, 0x41, 0x4a), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
  // a vector note: two heads joined by a beam
  const double s = r.width() / 64.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x6e, 0x74, 0x80));
  // The note is drawn on a 64 unit grid that the scale fits to the picture's width. The transform
  // must be undone before the caption, which works in real pixels and already includes s in its
  // font size; otherwise it would be scaled twice.
  p.save();
  p.translate(r.left(), r.top());
  p.scale(s, s);
  p.drawEllipse(QPointF(22, 38), 6, 4.5);
  p.drawEllipse(QPointF(40, 34), 6, 4.5);
  p.drawRect(QRectF(26.5, 14, 2.2, 24));
  p.drawRect(QRectF(44.5, 10, 2.2, 24));
  QPainterPath beam;
  beam.moveTo(26.5, 14);
  beam.lineTo(46.7, 10);
  beam.lineTo(46.7, 15);
  beam.lineTo(26.5, 19);
  beam.closeSubpath();
  p.drawPath(beam);
  p.restore();
  text(p, QRectF(r.left(), r.top() + r.height() * 0.7, r.width(), r.height() * 0.24), "NO PHOTO",
       font(9 * s, QFont::Bold), QColor(0x80, 0x86, 0x92));
}

// ---------------------------------------------------------------------------
// The picture table.

struct Picture {
  // The struct does not own this text. It points to a string literal or, for the EQ points, into a
  // buffer that pictures() keeps for the life of the program. The same path serves as the file
  // name below the output folder, the entry in the .qrc and the key in the manifest.
  const char* path;  // resource path below ":/"
  int width, height;
  // Called with a rectangle that starts at 0, 0 and has the width and height above. Painters with
  // fixed coordinates depend on that origin.
  std::function<void(QPainter&, const QRectF&)> paint;
};

using P = QPainter;
using R = QRectF;

// Builds a new table on each call; main asks for it when painting, for the manifest and for the
// contact sheet. The rows and their order are the same every time, which is what keeps the
// manifest in step with the painted files.
std::vector<Picture> pictures() {
  std::vector<Picture> t = {
      // window backgrounds
      {"resources/bg/mainWindow_back.png", 800, 600,
       [](P& p, const R& r) { mainBack(p, r, false); }},
      {"resources/bg_QUOR/QUOR_main_back.png", 800, 600,
       [](P& p, const R& r) { mainBack(p, r, true); }},
      {"resources/bg_QUOR/QUOR_Sculpt_splash.png", 500, 400,
       [](P& p, const R& r) { splashBack(p, r); }},
      {"resources/bg/about_back.png", 380, 144, [](P& p, const R& r) { aboutBack(p, r, false); }},
      {"resources/bg_QUOR/QUOR_about_back.png", 380, 144,
       [](P& p, const R& r) { aboutBack(p, r, true); }},
      {"resources/bg/Export_back.png", 540, 441, [](P& p, const R& r) { exportBack(p, r, false); }},
      {"resources/bg_QUOR/QUOR_Export_back.png", 540, 441,
       [](P& p, const R& r) { exportBack(p, r, true); }},
      {"resources/bg/Combine_back.png", 540, 409,
       [](P& p, const R& r) { combineBack(p, r, false); }},
      {"resources/bg_QUOR/QUOR_Combine_back.png", 540, 409,
       [](P& p, const R& r) { combineBack(p, r, true); }},
      {"resources/bg/EQ_back.png", 800, 600, [](P& p, const R& r) { eqBack(p, r); }},
      {"resources/bg/Mixer_back.png", 550, 450, [](P& p, const R& r) { mixerBack(p, r); }},
      {"resources/bg/Oscillator_back.png", 400, 400,
       [](P& p, const R& r) { plainBack(p, r, "OSCILLATOR"); }},
      {"resources/bg/RecSetup_back.png", 440, 300,
       [](P& p, const R& r) { plainBack(p, r, "RECORDING SETUP"); }},
      {"resources/bg/TagEditor_back.png", 430, 430, [](P& p, const R& r) { tagBack(p, r); }},
      {"resources/bg/chStrip_back.png", 90, 450, [](P& p, const R& r) { stripBack(p, r, true); }},
      {"resources/bg/masterStrip_back.png", 90, 450,
       [](P& p, const R& r) { stripBack(p, r, false); }},
      {"resources/bg/faderBack.png", 31, 141, [](P& p, const R& r) { faderBack(p, r); }},
      {"resources/bg/panBack.png", 61, 20, [](P& p, const R& r) { panBack(p, r); }},
      // push buttons (border images) of the two application sheets
      {"resources/parts_QUOR/QUOR_button_86x28_off.png", 86, 28,
       [](P& p, const R& r) { pushButton(p, r, State::Off, false); }},
      {"resources/parts_QUOR/QUOR_button_86x28_on.png", 86, 28,
       [](P& p, const R& r) { pushButton(p, r, State::On, false); }},
      {"resources/parts_QUOR/QUOR_button_86x28_disable.png", 86, 28,
       [](P& p, const R& r) { pushButton(p, r, State::Disabled, false); }},
      {"resources/parts/button_off.png", 86, 28,
       [](P& p, const R& r) { pushButton(p, r, State::Off, true); }},
      {"resources/parts/button_on.png", 86, 28,
       [](P& p, const R& r) { pushButton(p, r, State::On, true); }},
      {"resources/parts/button_disable.png", 86, 28,
       [](P& p, const R& r) { pushButton(p, r, State::Disabled, true); }},
      // combo boxes and the control-panel button
      {"resources/parts/button_control-panel_off.png", 63, 21,
       [](P& p, const R& r) { controlPanelButton(p, r, State::Off); }},
      {"resources/parts/button_control-panel_on.png", 63, 21,
       [](P& p, const R& r) { controlPanelButton(p, r, State::On); }},
      {"resources/parts/button_control-panel_disable.png", 63, 21,
       [](P& p, const R& r) { controlPanelButton(p, r, State::Disabled); }},
      {"resources/parts/blackDownArrow.png", 9, 6,
       [](P& p, const R& r) { downArrow(p, r, QColor(0x10, 0x11, 0x14)); }},
      {"resources/parts/grayDownArrow.png", 9, 6,
       [](P& p, const R& r) { downArrow(p, r, QColor(0x8c, 0x91, 0x9a)); }},
      {"resources/parts/blackButton.png", 52, 25, [](P& p, const R& r) { blackButton(p, r); }},
      // SET POINT buttons
      {"resources/parts/SetPoint-button_off.png", 110, 23,
       [](P& p, const R& r) { setPointButton(p, r, State::Off); }},
      {"resources/parts/SetPoint-button_on.png", 110, 23,
       [](P& p, const R& r) { setPointButton(p, r, State::On); }},
      {"resources/parts/SetPoint-button_disable.png", 110, 23,
       [](P& p, const R& r) { setPointButton(p, r, State::Disabled); }},
      // transport
      {"resources/parts_QUOR/QUOR_Operation-play_off.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Play, State::Off, kGreen); }},
      {"resources/parts_QUOR/QUOR_Operation-play_on.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Play, State::On, kGreen); }},
      {"resources/parts_QUOR/QUOR_Operation-play_offon.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Play, State::Pressed, kGreen); }},
      {"resources/parts_QUOR/QUOR_Operation-play_onon.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Play, State::PressedOn, kGreen); }},
      {"resources/parts_QUOR/QUOR_Operation-play_disable.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Play, State::Disabled, kGreen); }},
      {"resources/parts_QUOR/QUOR_Operation-rec_off.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Rec, State::Off, kRed); }},
      {"resources/parts_QUOR/QUOR_Operation-rec_on.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Rec, State::On, kRed); }},
      {"resources/parts_QUOR/QUOR_Operation-rec_offon.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Rec, State::Pressed, kRed); }},
      {"resources/parts_QUOR/QUOR_Operation-rec_onon.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Rec, State::PressedOn, kRed); }},
      {"resources/parts_QUOR/QUOR_Operation-rec_disable.png", 45, 35,
       [](P& p, const R& r) { transport(p, r, Symbol::Rec, State::Disabled, kRed); }},
      {"resources/parts_QUOR/QUOR_Operation-stop_off.png", 33, 34,
       [](P& p, const R& r) { transport(p, r, Symbol::Stop, State::Off, kRed); }},
      {"resources/parts_QUOR/QUOR_Operation-stop_on.png", 33, 34,
       [](P& p, const R& r) { transport(p, r, Symbol::Stop, State::On, kRed); }},
      {"resources/parts_QUOR/QUOR_Operation-stop_disable.png", 33, 34,
       [](P& p, const R& r) { transport(p, r, Symbol::Stop, State::Disabled, kRed); }},
      {"resources/parts_QUOR/QUOR_Operation-top_off.png", 52, 36,
       [](P& p, const R& r) { transport(p, r, Symbol::ToStart, State::Off, kAccentBright); }},
      {"resources/parts_QUOR/QUOR_Operation-top_on.png", 52, 36,
       [](P& p, const R& r) { transport(p, r, Symbol::ToStart, State::On, kAccentBright); }},
      {"resources/parts_QUOR/QUOR_Operation-top_disable.png", 52, 36,
       [](P& p, const R& r) { transport(p, r, Symbol::ToStart, State::Disabled, kAccentBright); }},
      // zoom keys
      {"resources/parts/scrol_p_off.png", 16, 16,
       [](P& p, const R& r) { zoomKey(p, r, Symbol::Plus, State::Off); }},
      {"resources/parts/scrol_p_on.png", 16, 16,
       [](P& p, const R& r) { zoomKey(p, r, Symbol::Plus, State::On); }},
      {"resources/parts/scrol_p_disable.png", 16, 16,
       [](P& p, const R& r) { zoomKey(p, r, Symbol::Plus, State::Disabled); }},
      {"resources/parts/scrol_m_off.png", 16, 16,
       [](P& p, const R& r) { zoomKey(p, r, Symbol::Minus, State::Off); }},
      {"resources/parts/scrol_m_on.png", 16, 16,
       [](P& p, const R& r) { zoomKey(p, r, Symbol::Minus, State::On); }},
      {"resources/parts/scrol_m_disable.png", 16, 16,
       [](P& p, const R& r) { zoomKey(p, r, Symbol::Minus, State::Disabled); }},
      // indicators
      {"resources/parts/EQ_button-off.png", 85, 25,
       [](P& p, const R& r) { indicator(p, r, "EQ", false, false, kGreen); }},
      {"resources/parts/EQ_button-on.png", 85, 25,
       [](P& p, const R& r) { indicator(p, r, "EQ", true, false, kGreen); }},
      {"resources/parts/button-ON.png", 85, 25,
       [](P& p, const R& r) { indicator(p, r, "ON", true, false, kGreen); }},
      {"resources/parts/button-ON_disable.png", 85, 25,
       [](P& p, const R& r) { indicator(p, r, "ON", true, true, kGreen); }},
      {"resources/parts/button-OFF_disable.png", 85, 25,
       [](P& p, const R& r) { indicator(p, r, "OFF", false, true, kGreen); }},
      {"jpgData/oscOff.png", 85, 25,
       [](P& p, const R& r) { indicator(p, r, "OSC", false, false, kAmber); }},
      {"jpgData/oscOn.png", 85, 25,
       [](P& p, const R& r) { indicator(p, r, "OSC", true, false, kAmber); }},
      {"jpgData/inMoniOff.png", 85, 25,
       [](P& p, const R& r) { indicator(p, r, "MONITOR", false, false, kAmber); }},
      {"jpgData/inMoniOn.png", 85, 25,
       [](P& p, const R& r) { indicator(p, r, "MONITOR", true, false, kAmber); }},
      // EQ window parts
      {"resources/parts/TYPE-Peak_on.png", 45, 35,
       [](P& p, const R& r) { eqType(p, r, false, true, false); }},
      {"resources/parts/TYPE-Peak_off.png", 45, 35,
       [](P& p, const R& r) { eqType(p, r, false, false, false); }},
      {"resources/parts/TYPE-Peak_on_disable.png", 45, 35,
       [](P& p, const R& r) { eqType(p, r, false, true, true); }},
      {"resources/parts/TYPE-Peak_off_disable.png", 45, 35,
       [](P& p, const R& r) { eqType(p, r, false, false, true); }},
      {"resources/parts/TYPE-Shelf_on.png", 45, 35,
       [](P& p, const R& r) { eqType(p, r, true, true, false); }},
      {"resources/parts/TYPE-Shelf_off.png", 45, 35,
       [](P& p, const R& r) { eqType(p, r, true, false, false); }},
      {"resources/parts/TYPE-Shelf_on_disable.png", 45, 35,
       [](P& p, const R& r) { eqType(p, r, true, true, true); }},
      {"resources/parts/TYPE-Shelf_off_disable.png", 45, 35,
       [](P& p, const R& r) { eqType(p, r, true, false, true); }},
      {"resources/parts/Area_on.png", 56, 17, [](P& p, const R& r) { area(p, r, true); }},
      {"resources/parts/Area_off.png", 56, 17, [](P& p, const R& r) { area(p, r, false); }},
      {"resources/parts/Dial_on.png", 64, 64, [](P& p, const R& r) { dial(p, r, true); }},
      {"resources/parts/Dial_off.png", 64, 64, [](P& p, const R& r) { dial(p, r, false); }},
      {"resources/parts/Dial_point.png", 11, 11, [](P& p, const R& r) { dialPoint(p, r); }},
      // waveform view handles and cursor (1x and 2x)
      {"resources/parts/point_BlueFlat_off.png", 20, 20,
       [](P& p, const R& r) { handle(p, r, false); }},
      {"resources/parts/point_BlueFlat_on.png", 20, 20,
       [](P& p, const R& r) { handle(p, r, true); }},
      {"resources/parts/point_BlueFlat_off@2x.png", 40, 40,
       [](P& p, const R& r) { handle(p, r, false); }},
      {"resources/parts/point_BlueFlat_on@2x.png", 40, 40,
       [](P& p, const R& r) { handle(p, r, true); }},
      {"resources/parts/playCursor.png", 15, 180, [](P& p, const R& r) { playCursor(p, r); }},
      {"resources/parts/playCursor@2x.png", 30, 360, [](P& p, const R& r) { playCursor(p, r); }},
      // faders
      {"resources/parts/volume_off.png", 18, 18, [](P& p, const R& r) { faderCap(p, r, false); }},
      {"resources/parts/volume_on.png", 18, 18, [](P& p, const R& r) { faderCap(p, r, true); }},
      // menu icon and tag preview
      {"resources/icons/icon_over.png", 16, 16, [](P& p, const R& r) { overIcon(p, r); }},
      {"resources/parts/NoPhoto.png", 64, 64, [](P& p, const R& r) { noPhoto(p, r); }},
  };
  // EQ graph points, three states for each of the four bands
  for (int band = 0; band < 4; ++band) {
    static const char* suffix[3] = {"off", "on", "onon"};
    for (int level = 0; level < 3; ++level) {
      // The vector is static and keeps growing with every call of pictures(). When it reallocates,
      // only the QByteArray objects move, while their character data stays where it is on the
      // heap, so pointers handed out earlier remain valid.
      static std::vector<QByteArray> names;  // keeps the path text alive
      names.push_back(QString("resources/parts/point_eq_%1-%2.png")
                          .arg(band + 1)
                          .arg(suffix[level])
                          .toLatin1());
      // The lambda copies band and level. It runs long after the loop has ended, so capturing them
      // by reference would leave it with dangling references.
      t.push_back({names.back().constData(), 37, 37,
                   [band, level](P& p, const R& r) { eqPoint(p, r, band, level); }});
    }
  }
  return t;
}

// ---------------------------------------------------------------------------
// Licence page

QString readText(const QString& path) {
  QFile f(path);
  // A file that cannot be opened is reported on stderr and yields an empty string, the same value
  // an empty file gives. The run goes on with that text.
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "sculpt_artgen: cannot read %s\n", qPrintable(path));
    return QString();
  }
  return QString::fromUtf8(f.readAll());
}

// The "License: IPA-1" paragraph of a Debian copyright file, unfolded.
QString ipaLicence(const QString& copyright) {
  const QStringList lines = copyright.split('\n');
  QStringList out;
  bool in = false;
  // The licence text is the stand-alone "License: IPA-1" paragraph whose
  // lines are indented (a "Files:" paragraph names the licence too).
  for (const QString& l : lines) {
    if (l.startsWith("License: IPA")) {
      in = true;
      // Each matching header starts the collection anew, so only the lines below the latest one
      // count. The header line itself is not part of the text.
      out.clear();
      continue;
    }
    if (!in) continue;
    // A line without indentation ends a paragraph. If nothing was collected, the header belonged
    // to a "Files:" paragraph and the search goes on; if there is text, the licence is complete.
    // For a header followed by " A", " ." and " B" the result is A, an empty line and B. Without a
    // matching paragraph it is an empty string.
    if (!l.startsWith(' ')) {
      if (!out.isEmpty()) break;
      in = false;
      continue;
    }
    // Just one leading space is removed, so deeper indentation inside the licence survives. A line
    // holding a single dot stands for an empty line in this file format.
    const QString body = l.mid(1);
    out << (body == "." ? QString() : body);
  }
  return out.join('\n').trimmed();
}

// The licence texts are HTML-escaped before they go into the page, since they contain characters
// such as angle brackets that would otherwise be read as tags. The pre blocks keep their line
// breaks while pre-wrap still lets long lines wrap. The folder of outPath must already exist,
// because opening a file does not create it; main makes it first.
bool writeLicence(const QString& outPath, const QString& lgpl, const QString& gpl,
                  const QString& ipa) {
  QString h;
  QTextStream s(&h);
  s << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
    << "<title>Notice about the open-source software used in Sculpt "
       "Editor</title>\n</head>\n<body>\n"
    << "<h2>Notice about the open-source software used in Sculpt Editor</h2>\n"
    << "<p>Sculpt Editor uses the following open-source software:</p>\n<ul>\n"
    << "<li><a href=\"#qt\">Qt library (GNU Lesser General Public License v3)</a></li>\n"
    << "<li><a href=\"#ipafont\">IPA fonts (IPA Font License Agreement "
       "v1.0)</a></li>\n</ul>\n<hr>\n"
    << "<h3><a name=\"qt\"></a>Qt library</h3>\n"
    << "<p>This application uses the Qt library under the terms of the GNU Lesser General Public "
       "License version 3 (LGPL v3). The Qt library is available from "
       "<a href=\"https://download.qt.io/\">https://download.qt.io/</a>.</p>\n"
    << "<p>The source code of the Qt library used by this application can be requested through the "
       "form at <a href=\"https://sculpteditor.example.org/source-request\">"
       "https://sculpteditor.example.org/source-request</a>. Questions about the source code "
       "cannot be "
       "answered.</p>\n"
    << "<h4>GNU Lesser General Public License, version 3</h4>\n<pre style=\"white-space: "
       "pre-wrap\">"
    << lgpl.toHtmlEscaped() << "</pre>\n"
    << "<h4>GNU General Public License, version 3</h4>\n<pre style=\"white-space: pre-wrap\">"
    << gpl.toHtmlEscaped() << "</pre>\n<hr>\n"
    << "<h3><a name=\"ipafont\"></a>IPA fonts</h3>\n"
    << "<p>This application uses the IPA fonts under the terms of the IPA Font License Agreement "
       "v1.0. "
       "The IPA fonts are available from <a href=\"https://moji.or.jp/ipafont/\">"
       "https://moji.or.jp/ipafont/</a>. Questions about the fonts cannot be answered.</p>\n"
    << "<h4>IPA Font License Agreement v1.0</h4>\n<pre style=\"white-space: pre-wrap\">"
    << ipa.toHtmlEscaped() << "</pre>\n"
    << "</body>\n</html>\n";
  s.flush();
  QFile f(outPath);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  f.write(h.toUtf8());
  return true;
}

// ---------------------------------------------------------------------------
// Placeholder manuals

bool writeManual(const QString& path, bool japanese) {
  QPdfWriter pdf(path);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  // The resolution has to be set before the page is measured, because width() and height() are
  // given in these units. Font pixels are units too: the 44 pixel title is 44 / 144 inch, or 22
  // points, high.
  pdf.setResolution(144);
  pdf.setTitle(japanese ? QString::fromUtf8("QUOR Sculpt Editor 取扱説明書")
                        : "QUOR Sculpt Editor Operation Manual");
  pdf.setCreator("Sculpt Editor build");
  QPainter p;
  // Starting the painter fails when the file cannot be opened for writing, and that is the failure
  // this function reports.
  if (!p.begin(&pdf)) return false;
  setup(p);
  const QRectF page(0, 0, pdf.width(), pdf.height());
  p.fillRect(QRectF(0, 0, page.width(), 220), QColor(0x1b, 0x1e, 0x24));
  p.fillRect(QRectF(0, 220, page.width(), 8), kAccent);
  text(p, QRectF(80, 60, page.width() - 160, 70), "QUOR Sculpt Editor", font(44, QFont::Bold),
       QColor(0xf2, 0xf4, 0xf8), Qt::AlignLeft | Qt::AlignVCenter);
  text(p, QRectF(80, 130, page.width() - 160, 50),
       japanese ? QString::fromUtf8("取扱説明書") : QString("Operation Manual"), font(26),
       kTextLight, Qt::AlignLeft | Qt::AlignVCenter);
  const QString body =
      japanese ? QString::fromUtf8(
                     "この取扱説明書は準備中です。\n\n"
                     "ファイルを開く: OPEN ボタンを押すか、ウィンドウにファイルをドロップします。\n"
                     "再生と停止: スペースキーまたは再生・停止ボタン。\n"
                     "書き出し: IN と OUT を設定し、EXPORT ボタンを押します。")
               : QString(
                     "This manual is being prepared.\n\n"
                     "Open a file: press OPEN or drop a file on the window.\n"
                     "Play and stop: the Space key or the transport buttons.\n"
                     "Export: set IN and OUT, then press EXPORT.");
  // The body begins at y 290 and is 400 units shorter than the page, so it ends 110 above the
  // lower edge. The version line starts 90 above it, which leaves 20 between them. Word wrap is
  // needed because the lines are of arbitrary length.
  text(p, QRectF(80, 290, page.width() - 160, page.height() - 400), body, font(16),
       QColor(0x20, 0x22, 0x28), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
  text(p, QRectF(80, page.height() - 90, page.width() - 160, 30), "Version A", font(12),
       QColor(0x60, 0x64, 0x6c), Qt::AlignRight | Qt::AlignVCenter);
  // Ending the painter completes the document, so the file is finished before success is returned.
  p.end();
  return true;
}

// Creates missing parent folders, replaces an existing file and succeeds only when every byte was
// accepted. Used for the font, the style sheets, the manifest and the .qrc, so those steps need no
// folder set-up of their own.
bool writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(data) == data.size();
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform plugin while it is
  // constructed. The offscreen one lets the tool run on build machines without a display, and this
  // setting replaces whatever the environment held.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCommandLineParser cl;
  cl.addOptions(
      {{"out", "output folder", "dir"},
       {"qss", "style-sheet folder", "dir"},
       {"font", "application font", "file"},
       {"lgpl", "LGPL-3 text", "file"},
       {"gpl", "GPL-3 text", "file"},
       {"ipa-copyright", "IPA font copyright file", "file"},
       {"manuals", "folder for the manuals", "dir"},
       {"contact-sheet", "also write every small picture, enlarged, into one PNG", "file"}});
  // Unknown options or missing values end the program here with a message. Options that are simply
  // left out read as empty strings; only --out is tested for that right away and gives exit code
  // 2, while later failures give 1.
  cl.process(app);
  const QString out = cl.value("out");
  if (out.isEmpty()) {
    std::fprintf(stderr, "sculpt_artgen: --out is required\n");
    return 2;
  }
  QDir().mkpath(out);

  // The application font: copied into the bundle and used for the art.
  QStringList files;
  const QString fontSrc = cl.value("font");
  {
    QFile f(fontSrc);
    if (!f.open(QIODevice::ReadOnly) ||
        !writeFile(out + "/resources/font/ipagp.ttf", f.readAll())) {
      std::fprintf(stderr, "sculpt_artgen: cannot copy the font %s\n", qPrintable(fontSrc));
      return 1;
    }
    files << "resources/font/ipagp.ttf";
    // The font is registered from the copy just written, so the pictures use the very file that
    // goes into the bundle. If it cannot be loaded, the list of families is empty and the default
    // family stays in place.
    const int id = QFontDatabase::addApplicationFont(out + "/resources/font/ipagp.ttf");
    const QStringList fam = QFontDatabase::applicationFontFamilies(id);
    if (!fam.isEmpty()) gFontFamily = fam.first();
  }

  for (const Picture& pic : pictures()) {
    QImage img(pic.width, pic.height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Clearing it to transparent gives clean corners and gaps
    // around round keys, points and cursors, whose painters do not cover the whole picture.
    img.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is saved. An image should not be written
      // out or destroyed while a painter is still active on it.
      QPainter p(&img);
      setup(p);
      pic.paint(p, QRectF(0, 0, pic.width, pic.height));
    }
    const QString path = out + "/" + pic.path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG")) {
      std::fprintf(stderr, "sculpt_artgen: cannot write %s\n", qPrintable(path));
      return 1;
    }
    files << pic.path;
  }

  QDir().mkpath(out + "/resources/html");
  if (!writeLicence(out + "/resources/html/license.html", readText(cl.value("lgpl")),
                    readText(cl.value("gpl")), ipaLicence(readText(cl.value("ipa-copyright"))))) {
    std::fprintf(stderr, "sculpt_artgen: cannot write the licence page\n");
    return 1;
  }
  files << "resources/html/license.html";

  // Style sheets are source files: copied so the bundle's paths stay flat.
  const QDir qss(cl.value("qss"));
  // Sorting by name makes the order in the .qrc independent of the file system, so the same inputs
  // produce the same list on every run.
  for (const QString& name : qss.entryList({"*.qss"}, QDir::Files, QDir::Name)) {
    QFile f(qss.filePath(name));
    if (!f.open(QIODevice::ReadOnly) || !writeFile(out + "/resources/qss/" + name, f.readAll())) {
      std::fprintf(stderr, "sculpt_artgen: cannot copy %s\n", qPrintable(name));
      return 1;
    }
    files << "resources/qss/" + name;
  }

  const QString manuals = cl.value("manuals");
  // The manuals are optional: without the option nothing is written and the run still succeeds.
  // With it, both languages have to be written.
  if (!manuals.isEmpty()) {
    QDir().mkpath(manuals);
    if (!writeManual(manuals + "/QUOR_Sculpt_Editor_OM_E_vA.pdf", false) ||
        !writeManual(manuals + "/QUOR_Sculpt_Editor_OM_J_vA.pdf", true)) {
      std::fprintf(stderr, "sculpt_artgen: cannot write the manuals\n");
      return 1;
    }
  }

  // The bundle: every file under its own path, plus a manifest of the
  // pictures with their sizes for the tests.
  QByteArray qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
  // The .qrc lies in the output folder itself, and relative entries are resolved from there, so
  // the stored paths serve both as file locations and, with the "/" prefix, as resource names.
  for (const QString& f : files) qrc += "  <file>" + f.toUtf8() + "</file>\n";
  qrc += "</qresource>\n</RCC>\n";
  // One line per picture with path, width and height, such as ":/resources/parts/volume_on.png 18
  // 18". The sizes come from the table, not from the saved files.
  QByteArray manifest;
  for (const Picture& pic : pictures())
    manifest += QByteArray(":/") + pic.path + ' ' + QByteArray::number(pic.width) + ' ' +
                QByteArray::number(pic.height) + '\n';
  // The .qrc is written last, and not at all when the manifest fails, so it never appears for a
  // run that stopped at an earlier step.
  if (!writeFile(out + "/pictures.txt", manifest) || !writeFile(out + "/sculpt.qrc", qrc)) return 1;

  // For a person checking the art: the controls (not the backgrounds) at
  // three times their size on a mid-grey ground, row by row.
  const QString sheetPath = cl.value("contact-sheet");
  if (!sheetPath.isEmpty()) {
    const int scale = 3, width = 1500;
    QImage sheet(width, 1400, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x60, 0x63, 0x68));
    // This painter does not go through setup(), so smooth scaling stays off and each picture pixel
    // becomes a plain 3 x 3 block. That makes single pixels easy to judge.
    QPainter p(&sheet);
    int x = 8, y = 8, rowH = 0;
    for (const Picture& pic : pictures()) {
      // The test is on size alone: a picture is skipped when either side reaches 200. This drops
      // the window grounds and the strips, but also the 30 x 360 cursor, while the small fader and
      // pan grounds stay in.
      if (pic.width >= 200 || pic.height >= 200) continue;
      const QImage img(out + "/" + pic.path);
      const int w = img.width() * scale, h = img.height() * scale;
      // Starts a new row when the picture would cross the right margin at 1492. Keys of 86 pixels
      // take 258 each plus a gap of 8, so the fifth ends at 1330 and the sixth would end at 1596
      // and wraps. The new row starts below the tallest picture of the last one.
      if (x + w > width - 8) {
        x = 8;
        y += rowH + 8;
        rowH = 0;
      }
      p.drawImage(QRect(x, y, w, h), img);
      x += w + 8;
      rowH = qMax(rowH, h);
    }
    p.end();
    // Cuts the unused lower part off, leaving 8 pixels below the last row. The height is limited
    // to the 1400 of the sheet, because copy() would fill any area beyond the image with
    // transparent pixels.
    sheet.copy(0, 0, width, qMin(1400, y + rowH + 8)).save(sheetPath);
  }
  return 0;
}
