#pragma once

#include <QWidget>

class QLabel;
class ImageBox;
class Main;

// The splash window: the artwork and the version for three seconds, then the
// main window.
class Logo : public QWidget
{
    Q_OBJECT

public:
    explicit Logo(QWidget *parent = nullptr);

    // Shows the splash, waits, shows main (running its load step) and closes.
    void run(Main &main, double seconds = 3);

    ImageBox *ImgJM = nullptr;
    QLabel *Label1 = nullptr;
};
