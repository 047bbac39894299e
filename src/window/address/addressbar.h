#pragma once

#include "core/platform/toolfolder.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
struct DocumentSnapshot;
class ImageBox;
class MessageBoxService;
class Picture;
class WebBrowser;

// The address area, Frame1(0): the address box and its history, 访问, the
// blank-page option, the enlarge toggle, and the browser pane with the large
// picture in the same place.
class AddressBar final : public QGroupBox
{
    Q_OBJECT

public:
    // browser may be null (no pane); the area takes ownership of it.
    AddressBar(WebBrowser *browser, MessageBoxService &messages, const ToolFolder &toolFolder,
               QWidget *parent = nullptr);

    WebBrowser *browser() const { return m_browser; }
    bool blankPage() const; // Ck1(0)
    void setBlankPage(bool blank);
    // The load step: a blank hidden pane, or the start page shown.
    void openStartPage(const QString &startPage);
    void LoadHistory();
    void SaveHistory();
    void setCommandsEnabled(bool enabled); // CmdOpen, during a run
    // The large picture area, in the browser pane's place.
    void showLargePicture(const Picture &picture);
    void showLargeArea(bool shown); // true: the picture; false: the pane

signals:
    // 访问 passed its checks; the pane is about to load the address.
    void visitStarted();
    // The pane finished a page (or its error page), with its snapshot.
    void documentComplete(const DocumentSnapshot &document);
    // ↓ enlarged the area over the whole height, or ↑ gave it back.
    void enlargedChanged(bool enlarged);

private:
    void CmdOpen_Click();
    void CmdUD_Click();
    void ImgJM_Click();
    void WebBrowser1_NewWindow2(bool *cancel);

    MessageBoxService &m_messages;
    ToolFolder m_toolFolder;
    WebBrowser *m_browser = nullptr;
    QLabel *m_label = nullptr;       // Label1(0)
    QComboBox *m_combo = nullptr;    // Combo1
    QPushButton *m_open = nullptr;   // CmdOpen
    QCheckBox *m_blank = nullptr;    // Ck1(0)
    QPushButton *m_updown = nullptr; // CmdUD
    ImageBox *m_large = nullptr;     // ImgJM
};
