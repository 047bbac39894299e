/*
 * Shows a frameless, always-on-top splash with its artwork and version, then hands over to the
 * main window. The constructor fills the background from one picture and lays the artwork and a
 * white, transparent version label over it. run centres and shows the splash, waits, has Main
 * load, centres and shows it, and only then closes the splash.
 */
#include "window/splash.h"

#include "core/base/utils.h"
#include "core/base/windowtexts.h"
#include "window/mainwindow.h"
#include "window/widgets/imagebox.h"
#include "window/widgets/layout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>

namespace {

// Moves by the frame geometry, so the whole window, frame included, is centred in the screen's
// available area; with no primary screen the window stays where it is.
void centre(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace

Logo::Logo(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Logo"));
    setWindowTitle(WindowTexts::productName());
    setFixedSize(672, 295); // 10080 x 4425 twips
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, QPixmap(QStringLiteral(":/artwork/background.jpg")));
    setPalette(palette);
    setAutoFillBackground(true);

    ImgJM = new ImageBox(this);
    ImgJM->setObjectName(QStringLiteral("ImgJM"));
    ImgJM->setGeometry(0, 0, 673, 297);
    ImgJM->setPicture(Picture(QImage(QStringLiteral(":/artwork/splash.jpg"))));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(520, 256, 145, 25);
    Label1->setFont(Layout::songFont(21.75, true));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setStyleSheet(QStringLiteral("color: rgb(255,255,255); background: transparent;"));
    Label1->setAttribute(Qt::WA_TranslucentBackground);
}

void Logo::run(Main &main, double seconds)
{
    centre(this);
    show();
    Label1->setText(QStringLiteral("Ver ") + WindowTexts::version());
    Delay(seconds);
    // Load runs while the splash is still shown; the splash closes only after main is up.
    main.Load();
    centre(&main);
    main.show();
    close();
}
