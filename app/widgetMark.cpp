#include "app/widgetMark.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>

WidgetMark::WidgetMark(QWidget* parent) : QOpenGLWidget(parent) {}

void WidgetMark::setColor(double r, double g, double b)
{
    red = r;
    green = g;
    blue = b;
    repaint();
}

void WidgetMark::initializeGL() {}

void WidgetMark::resizeGL(int, int) {}

void WidgetMark::paintGL()
{
    auto* f = context()->versionFunctions<QOpenGLFunctions_2_1>();
    if (!f || !f->initializeOpenGLFunctions())
        return;
    // Projection per paint, in device pixels of the widget's own buffer.
    f->glViewport(0, 0, int(width() * devicePixelRatioF()), int(height() * devicePixelRatioF()));
    f->glMatrixMode(GL_PROJECTION);
    f->glLoadIdentity();
    f->glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadIdentity();
    f->glClearColor(0.8f, 0.8f, 0.8f, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f->glColor3d(red, green, blue);
    f->glBegin(GL_QUADS);
    f->glVertex2d(0, 0);
    f->glVertex2d(0, 1);
    f->glVertex2d(1, 1);
    f->glVertex2d(1, 0);
    f->glEnd();
    f->glFlush();
}
