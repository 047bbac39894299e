#pragma once

#include "core/collect/picturelist.h"
#include "window/platform/mainservices.h"

#include <QString>
#include <QWidget>

class AddressBar;
class PicturePanel;
class TextPanel;
class WebBrowser;

// The main window: builds the three areas, wires them together, and loads
// and saves the settings. The picture list is the one state they share.
class Main : public QWidget
{
    Q_OBJECT

public:
    explicit Main(const MainServices &services, QWidget *parent = nullptr);
    ~Main() override;

    // The load step: caption, settings, start page, history, placeholder.
    void Load();
    void LoadSettings(const QString &file);
    void SaveSettings(const QString &file);

    // Public reads of a browser's document.
    QString GetWebUrl(WebBrowser *browser);
    QString GetWebImg(WebBrowser *browser);
    QString getWebHtml(WebBrowser *browser);

    bool isRunning() const;
    PictureList &pictureList() { return m_list; }
    const MainServices &services() const { return m_services; }

signals:
    // A collection run has finished (after its closing question).
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    MainServices m_services;
    PictureList m_list;
    AddressBar *m_address = nullptr;
    PicturePanel *m_pictures = nullptr;
    TextPanel *m_text = nullptr;
    bool m_settingsSaved = false;
};
