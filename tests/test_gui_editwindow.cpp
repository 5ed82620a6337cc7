// The edit window (a top-level window holding a second waveform view) and
// the mark widget (a GL widget filled with one colour), read back on screen.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QTest>

#include "app/editWindow.h"
#include "app/widgetMark.h"
#include "tests/support/gui/guiHarness.h"
#include "views/trackGraphic.h"

namespace {

TEST(EditWindow, HoldsItsViewInAGridAndShowsIt)
{
    editWindow w;
    EXPECT_EQ(w.objectName(), "editWindow");
    EXPECT_EQ(w.windowTitle(), "Form");
    EXPECT_EQ(w.size(), QSize(642, 430));
    EXPECT_TRUE(w.isWindow());
    ASSERT_NE(w.wave, nullptr);
    EXPECT_EQ(w.wave, w.findChild<trackGraphic*>("widgetWave"));
    auto* grid = w.findChild<QGridLayout*>("gridLayout");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(w.layout(), grid);
    ASSERT_EQ(grid->count(), 1);
    // The starting values differ from the expected ones, so a position that was never filled in
    // fails the checks below.
    int r = -1, c = -1, rs = 0, cs = 0;
    grid->getItemPosition(0, &r, &c, &rs, &cs);
    EXPECT_EQ(grid->itemAt(0)->widget(), w.wave);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(rs, 1);
    EXPECT_EQ(cs, 1);
    EXPECT_EQ(w.wave->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(w.wave->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(w.wave->sizePolicy().horizontalStretch(), 0);

    w.show();
    // Geometry and drawing are checked only after exposure, when the layout has given the view its
    // size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The view fills the window inside the layout's margins and draws.
    EXPECT_GT(w.wave->width(), 600);
    EXPECT_GT(w.wave->height(), 380);
    w.wave->mShowDropHint = false;
    w.wave->trackReloaded();
    const QImage img = w.wave->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // RGB32 has opaque alpha, so the whole pixel can be compared: red 6, green 15, blue 46. The
    // sample lies a third of the way down, off the horizontal centre line.
    EXPECT_EQ(img.pixel(img.width() / 2, img.height() / 3), 0xff060f2eu);
    gui::screenshot(&w, "edit_window");
}

TEST(WidgetMark, FillsItselfWithItsColour)
{
    QWidget top;
    top.resize(60, 40);
    auto* m = new WidgetMark(&top);
    m->setGeometry(0, 0, 60, 40);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    // Each call grabs a newly rendered frame, so a colour just set shows without waiting for a
    // repaint. The two samples are the centre and the bottom left corner of the 60 by 40 widget,
    // which shows that the fill reaches the edge.
    auto centre = [&] {
        const QImage img = m->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        return std::pair<QRgb, QRgb>{img.pixel(30, 20), img.pixel(0, 39)};
    };
    // Before any colour: the clear grey everywhere.
    EXPECT_EQ(centre().first, qRgb(204, 204, 204));
    struct Row {
        double r, g, b;
        QRgb want;
    } rows[] = {{1, 0, 0, qRgb(255, 0, 0)}, {0.2, 0.4, 0.6, qRgb(51, 102, 153)}, {0, 0, 0, qRgb(0, 0, 0)}};
    // Components from 0 to 1 scale to 255, so 0.2, 0.4 and 0.6 become 51, 102 and 153. Black comes
    // last, after other colours, so it cannot be mistaken for a widget that was never painted.
    for (const auto& row : rows) {
        m->setColor(row.r, row.g, row.b);
        EXPECT_EQ(m->red, row.r);
        EXPECT_EQ(m->blue, row.b);
        const auto px = centre();
        EXPECT_EQ(px.first, row.want);
        EXPECT_EQ(px.second, row.want);  // corner to corner
    }
}

}  // namespace
