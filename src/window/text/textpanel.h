#pragma once

#include "core/platform/toolfolder.h"

#include <QGroupBox>

class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class DesktopService;
class ImageBox;
class MessageBoxService;
class WebBrowser;

// The text area, Frame2: the capture of the page's text into a file named
// after its title, the captured text, and the logo banner.
class TextPanel final : public QGroupBox
{
    Q_OBJECT

public:
    // browser may be null: there is then no page to read.
    TextPanel(WebBrowser *browser, MessageBoxService &messages, DesktopService &desktop,
              const ToolFolder &toolFolder, QWidget *parent = nullptr);

    // Reads the page shown now and writes its text into the storage folder.
    // False, with nothing written, when the page could not be read.
    bool CapturePageText();
    void setStorageFolder(const QString &folder) { m_storageFolder = folder; }
    void clearText();                      // a visit starts
    void setCommandsEnabled(bool enabled); // CmdSave, during a run

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CmdSave_Click();
    void Text2_DblClick();
    void ImgWeb_Click();

    WebBrowser *m_browser;
    MessageBoxService &m_messages;
    DesktopService &m_desktop;
    ToolFolder m_toolFolder;
    QString m_storageFolder;

    QTextEdit *LabTxt = nullptr; // holds the path of the last capture as its tooltip
    QPlainTextEdit *Text2 = nullptr;
    QPushButton *CmdSave = nullptr;
    ImageBox *ImgWeb = nullptr;
};
